// Loading images into graphs: one request type for every source (image
// files by name, file images held in memory, CPU-side images), into a new
// graph, into an existing one or split into a grid of graphs; the transfer
// of pixels into a graph's textures or software image; and the reload
// source that lets a restore bring the pixels back.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxBaseImageDib.h"
#include "DxBaseImageLoad.h"
#include "DxChar.h"
#include "DxFile.h"
#include "DxGraphics.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsName.h"
#include "DxLog.h"
#include "DxMemImg.h"
#include "DxMemory.h"
#include "DxSoftImage.h"
#include "DxSystem.h"
#include "RuDSyncLoad.h"
#include "Windows/DxWinAPI.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {

constexpr int kFullPathUnits = 1024;

// The images of one request: loaded by the request itself (and freed by it)
// or the caller's.
struct RequestImages {
  bool owned = false;
  bool mirrored = false;
  BASEIMAGE image{};
  BASEIMAGE alpha{};
  BASEIMAGE* use = nullptr;
  BASEIMAGE* useAlpha = nullptr;
};

bool IsBlockCompressed(const ColorData& color) {
  return color.FormatCode >= COLORDATA_FORMAT_DXT1 && color.FormatCode <= COLORDATA_FORMAT_BC7_SRGB;
}

// -1 failed; 0 images obtained.
int GetRequestImages(GraphLoadRequest* request, RequestImages* out) {
  if (request->fileName != nullptr || request->memImage != nullptr) {
    const bool alphaWanted = request->params.setup.optionAOff == 0 || request->alphaMemImage != nullptr;
    const int result = Graphics_LoadSourceImages(request->fileName, request->memImage, request->memSize,
                                                 request->alphaMemImage, request->alphaMemSize, &out->image,
                                                 alphaWanted ? &out->alpha : nullptr, request->reverse,
                                                 request->params.optionD);
    if (result < 0) return -1;
    out->owned = true;
    out->use = &out->image;
    out->useAlpha = result == 0 ? &out->alpha : nullptr;
    return 0;
  }
  if (request->bitmapInfo != nullptr && request->bitmapBits != nullptr) {
    if (BitmapToBaseImage(request->bitmapInfo, request->bitmapBits, &out->image) < 0) return -1;
    const bool withAlpha = request->alphaBitmapInfo != nullptr && request->alphaBitmapBits != nullptr;
    if (withAlpha && BitmapToBaseImage(request->alphaBitmapInfo, request->alphaBitmapBits, &out->alpha) < 0) {
      BaseImage_Free(&out->image);
      return -1;
    }
    out->owned = true;
    out->use = &out->image;
    out->useAlpha = withAlpha ? &out->alpha : nullptr;
  } else {
    if (request->image == nullptr) return -1;
    out->use = request->image;
    out->useAlpha = request->alphaImage;
  }
  if (request->reverse != 0) {
    BaseImage_FlipHorizontal(out->use);
    if (out->useAlpha != nullptr) BaseImage_FlipHorizontal(out->useAlpha);
    // The request's own copies are freed; the caller's are turned back.
    out->mirrored = !out->owned;
  }
  return 0;
}

// The images a request's graph is restored from besides its file or memory
// image: the caller's images, or the copies made from its bitmaps, as the
// graph shows them.
void RequestSourceImages(const GraphLoadRequest& request, const RequestImages& images, const BASEIMAGE** image,
                         const BASEIMAGE** alphaImage) {
  const bool fromBitmap = images.owned && request.fileName == nullptr && request.memImage == nullptr;
  *image = fromBitmap ? images.use : request.image;
  *alphaImage = fromBitmap ? images.useAlpha : request.alphaImage;
}

// A DIB section's rows as an image of the colour description given, the
// pixels staying the section's. False when `bitmap` is no DIB section or its
// rows are narrower than the description makes them.
bool SectionImage(const ColorData* color, standin::HBITMAP bitmap, BASEIMAGE* image) {
  *image = BASEIMAGE{};
  if (color == nullptr || bitmap == nullptr) return false;
  WinAPI_EnsureLoaded();
  if (WinAPIData.GetObjectAFunc == nullptr) return false;
  standin::BITMAP record{};
  if (WinAPIData.GetObjectAFunc(bitmap, sizeof record, &record) == 0 || record.bmBits == nullptr) return false;
  const std::int64_t height = record.bmHeight < 0 ? -static_cast<std::int64_t>(record.bmHeight) : record.bmHeight;
  const std::int64_t pitch = (static_cast<std::int64_t>(record.bmWidth) * color->PixelBytes + 3) / 4 * 4;
  if (record.bmWidth <= 0 || height == 0 || pitch > record.bmWidthBytes) return false;
  image->ColorData = *color;
  image->Width = record.bmWidth;
  image->Height = static_cast<std::int32_t>(height);
  image->Pitch = static_cast<std::int32_t>(pitch);
  image->Pixels = record.bmBits;
  return true;
}

// The images a transfer reads: the DIB sections' rows with `bitmapFlag`,
// else the caller's images. The section views live in the record, so it
// stays where it was made while `image` and `alpha` are in use.
struct TransferSource {
  BASEIMAGE section{};
  BASEIMAGE sectionAlpha{};
  const BASEIMAGE* image = nullptr;
  const BASEIMAGE* alpha = nullptr;

  TransferSource() = default;
  TransferSource(const TransferSource&) = delete;
  TransferSource& operator=(const TransferSource&) = delete;

  // False when a section cannot be read.
  bool Take(const ColorData* bitmapColor, standin::HBITMAP bitmap, standin::HBITMAP alphaBitmap, int bitmapFlag,
            const BASEIMAGE* callerImage, const BASEIMAGE* callerAlpha) {
    image = callerImage;
    alpha = callerAlpha;
    if (bitmapFlag == 0) return true;
    if (!SectionImage(bitmapColor, bitmap, &section)) return false;
    image = &section;
    alpha = nullptr;
    if (alphaBitmap != nullptr) {
      if (!SectionImage(bitmapColor, alphaBitmap, &sectionAlpha)) return false;
      alpha = &sectionAlpha;
    }
    return true;
  }
};

void ReleaseRequestImages(RequestImages* images) {
  if (images->owned) {
    BaseImage_Free(&images->image);
    if (images->useAlpha != nullptr) BaseImage_Free(&images->alpha);
  } else if (images->mirrored) {
    // The caller gets its images back as they were.
    BaseImage_FlipHorizontal(images->use);
    if (images->useAlpha != nullptr) BaseImage_FlipHorizontal(images->useAlpha);
  }
  *images = RequestImages{};
}

// One-byte images with the usual palette layout keep their palette in the
// graph (creation option B) unless an alpha image comes with them, or the
// software renderer would have to carry a palette with alpha.
bool UsesPaletteTexture(const GraphSetupParams& params, const BASEIMAGE* image, const BASEIMAGE* alphaImage) {
  const ColorData& color = image->ColorData;
  const bool standardPalette = color.FormatCode == 0 && color.ChannelCount == 0 && color.PixelBytes == 1 &&
                               color.RedMask == 0xFF0000u && color.GreenMask == 0xFF00u && color.BlueMask == 0xFFu;
  const bool softwareWithAlpha = !Graphics_Backend().HasDevice() && color.AlphaWidth != 0;
  return standardPalette && !softwareWithAlpha && alphaImage == nullptr && params.optionBOff == 0;
}

// A palette image that keys out its transparent colour keys out every
// palette entry of that colour, as the devices do, who key by colour: the
// first such entry is the image's transparent index, and the pixels of any
// other entry of the colour take that index (the same colour, so a draw
// without transparency shows them alike). When no entry has the colour, no
// index is keyed out (the value no index takes, as a new palette image
// starts with), and a palette without the colour keeps all its pixels,
// index 0 included. The colour is matched in eight bits a channel, from
// the palette of the image just written when it has one: a 16-bit image
// keeps its entries as 16-bit words, where a colour near the transparent
// one (0xF800F8 beside magenta) packs into the same word.
void SetPaletteTransparentIndex(MEMIMG_SHARED* shared, std::uint32_t graphTransparentColor, const BASEIMAGE& written) {
  if (shared->hasPalette == 0 || shared->useTransparentColor == 0 || shared->palette == nullptr) return;
  const bool sixteen = shared->format == MEMIMG_FORMAT_RGB565;
  const bool ownPalette = written.ColorData.PixelBytes == 1 && written.ColorData.ChannelCount == 0;
  const std::uint32_t wanted =
      ownPalette ? graphTransparentColor & 0x00FFFFFFu : SoftTransparentValue(graphTransparentColor, !sixteen) & 0x00FFFFFFu;
  const auto entryIsKey = [&](std::uint32_t i) {
    if (ownPalette) {
      const ColorPaletteEntry& e = written.ColorData.Palette[i];
      return (std::uint32_t{e.Red} << 16 | std::uint32_t{e.Green} << 8 | e.Blue) == wanted;
    }
    const std::uint32_t entry = sixteen ? MemImg_Load16(shared->palette + i * 2)
                                        : MemImg_Load32(shared->palette + i * 4) & 0x00FFFFFFu;
    return entry == wanted;
  };
  shared->transparentColor = kNoPaletteIndex;
  bool others[256] = {};
  bool anyOther = false;
  for (std::uint32_t i = 0; i < 256; ++i) {
    if (!entryIsKey(i)) continue;
    if (shared->transparentColor == kNoPaletteIndex) {
      shared->transparentColor = i;
    } else {
      others[i] = true;
      anyOther = true;
    }
  }
  if (!anyOther) return;
  const auto key = static_cast<std::uint8_t>(shared->transparentColor);
  for (std::int32_t y = 0; y < shared->height; ++y) {
    std::uint8_t* row = shared->pixelBuffer + static_cast<std::ptrdiff_t>(y) * shared->pitch;
    for (std::int32_t x = 0; x < shared->width; ++x) {
      if (others[row[x]]) row[x] = key;
    }
  }
}

// A 16-bit image without palette or alpha keys a pixel by its 16-bit word,
// where a colour near the transparent one packs into the transparent
// colour's word (0x050302 beside black) and would go with it; the devices
// key the colour the image holds. Each pixel of the rectangle just written
// whose word is the transparent colour's, but whose colour in the image
// (of eight bits a channel or a palette) is not the transparent colour,
// moves one step of green off it, so that it stays.
void KeepColoursNearTheTransparentColour(const MEMIMG& target, std::uint32_t graphTransparentColor,
                                         BASEIMAGE* written, int srcX, int srcY, int width, int height, int destX,
                                         int destY) {
  const MEMIMG_SHARED* shared = target.shared;
  if (shared->format != MEMIMG_FORMAT_RGB565 || shared->hasPalette != 0 || shared->hasAlpha != 0 ||
      shared->useTransparentColor == 0)
    return;
  const ColorData& color = written->ColorData;
  const bool fine = color.PixelBytes == 1 || color.ChannelCount != 0 ||
                    (color.RedWidth >= 8 && color.GreenWidth >= 8 && color.BlueWidth >= 8);
  if (!fine) return;
  const std::uint32_t key = shared->transparentColor;
  const std::uint32_t wanted = graphTransparentColor & 0x00FFFFFFu;
  // What the copy wrote: the rectangle within the image.
  width = std::min(width, target.width - destX);
  height = std::min(height, target.height - destY);
  if (destX < 0 || destY < 0) return;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = target.pixels + static_cast<std::ptrdiff_t>(destY + y) * shared->pitch +
                        static_cast<std::ptrdiff_t>(destX) * 2;
    for (int x = 0; x < width; ++x) {
      if (MemImg_Load16(row + x * 2) != key) continue;
      int red = 0, green = 0, blue = 0;
      if (BaseImage_GetPixel(written, srcX + x, srcY + y, &red, &green, &blue, nullptr) < 0) continue;
      const auto held = static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 |
                        static_cast<std::uint32_t>(blue);
      if (held != wanted) MemImg_Store16(row + x * 2, key ^ 0x0020u);
    }
  }
}

// Brings a copy of the image to a plain 32-bit format the device takes
// (block data is decoded, everything else converted pixel by pixel).
int ConvertToStandardImage(const BASEIMAGE* source, BASEIMAGE* converted) {
  BASEIMAGE work = *source;
  if (IsBlockCompressed(source->ColorData)) {
    if (BaseImage_DecodeBlockCompressed(&work, 0) < 0) return -1;
    *converted = work;
    return 0;
  }
  const bool alpha = ColorData_HasAlpha(source->ColorData);
  BASEIMAGE made{};
  if ((alpha ? BaseImage_CreateARGB8(source->Width, source->Height, &made)
             : BaseImage_CreateXRGB8(source->Width, source->Height, &made)) < 0) {
    return -1;
  }
  if (BaseImage_BltAll(0, 0, &work, &made) < 0) {
    BaseImage_Free(&made);
    return -1;
  }
  *converted = made;
  return 0;
}

// A new graph's set-up for the images: its format and textures.
int SetupGraphForBaseImage(const GraphSetupParams& setup, int graph, const BASEIMAGE* image,
                           const BASEIMAGE* alphaImage) {
  if (GraphicsSetupState.setUp == 0) return -1;
  WaitUntilActive();
  if (alphaImage != nullptr && (alphaImage->Width != image->Width || alphaImage->Height != image->Height)) return -1;
  GraphSetupParams params = setup;
  if (image->FaceCount == 6) params.cubeMap = 1;
  const ColorData& color = image->ColorData;
  if (color.ChannelCount != 0 && color.ChannelBits != 0) {
    if (params.drawable != 0) {
      params.drawableChannelCount = color.ChannelCount;
      params.drawableFloat = color.FloatFlag;
    } else {
      params.channelCount = color.ChannelCount;
      params.floatChannels = color.FloatFlag;
    }
    params.channelBits = color.ChannelBits;
  }
  const int alpha = color.AlphaWidth != 0 || alphaImage != nullptr ? 1 : 0;
  int paletteBits = 0;
  if (UsesPaletteTexture(params, image, alphaImage)) {
    paletteBits = 8;
    if (Graphics_Backend().SupportsPalette4Textures()) {
      // The recorded largest index is trusted unless it is 0 or 255, which
      // loaders also write when they did not look.
      int highest = color.MaxPaletteIndex;
      if (highest == 0 || highest == 255) highest = BaseImage_GetMaxPaletteIndex(image);
      if (highest >= 0 && highest < 16) paletteBits = 4;
    }
  }
  return Graphics_SetupGraphHandle(params, graph, image->Width, image->Height, alpha, paletteBits != 0 ? 1 : 0,
                                   paletteBits, color.FormatCode, image->MipCount > 0 ? image->MipCount : -1);
}

}  // namespace

int Graphics_LoadSourceImages(const char16_t* fileName, const void* memImage, int memSize, const void* alphaMemImage,
                              int alphaMemSize, BASEIMAGE* image, BASEIMAGE* alphaImage, int reverse, int optionD) {
  if (fileName == nullptr && memImage == nullptr) return -1;
  BaseImageLoadParams loadParams;
  BaseImageLoadParams_Init(&loadParams, 0);
  // The loaders take names in the current text format.
  ConvertedName name(fileName, CharFormat_Utf16LE, GetCharCodeFormat());
  if (fileName != nullptr && name.narrow() == nullptr) return -1;
  const int fromMemory = fileName == nullptr ? 1 : 0;
  return LoadBaseImageWithAlpha(&loadParams, name.narrow(), memImage, memSize, fromMemory, alphaMemImage,
                                alphaMemSize, fromMemory, image, alphaImage, reverse != 0 ? 1 : 0, optionD);
}

int Graphics_LoadGraphCore(GraphLoadRequest* request) {
  RequestImages images;
  if (GetRequestImages(request, &images) == 0) {
    int result = Graphics_CreateGraphFromBaseImageCore(request->params.setup, request->reuse, request->handle,
                                                       images.use, images.useAlpha, request->params.optionD);
    // The source is recorded while a caller's images are still mirrored:
    // its copies are what the graph shows and are used as they stand.
    if (result >= 0) {
      const BASEIMAGE* sourceImage = nullptr;
      const BASEIMAGE* sourceAlpha = nullptr;
      RequestSourceImages(*request, images, &sourceImage, &sourceAlpha);
      if (Graphics_SetReloadSource(request->handle, request->fileName, nullptr, nullptr, nullptr, request->memImage,
                                   request->memSize, request->alphaMemImage, request->alphaMemSize, sourceImage,
                                   sourceAlpha, request->reverse, request->params.optionD, -1) < 0) {
        result = -1;
      }
    }
    ReleaseRequestImages(&images);
    return result;
  }
  if (request->reuse != 0) return -1;
  if (request->fileName == nullptr && request->memImage == nullptr) return -1;
  // A file or memory image that no image loader takes is tried as a movie.
  if (request->fileName == nullptr) {
    return Graphics_OpenMovieForGraph(request, request->handle, nullptr, request->memImage, request->memSize, 1, 0,
                                      nullptr) < 0
               ? -1
               : 0;
  }
  char16_t fullPath[kFullPathUnits];
  if (MakeFullPathW(request->fileName, fullPath, sizeof fullPath) < 0) fullPath[0] = u'\0';
  const FileStreamHandle file = FileStream_Open(request->fileName, 0, 1, 0);
  if (file == 0) {
    AddLogFormatUTF16(u"画像ファイル %s がありません", fullPath);
    return -1;
  }
  FileStream_Close(file);
  return Graphics_OpenMovieForGraph(request, request->handle, fullPath, nullptr, 0, 1, 0, nullptr) < 0 ? -1 : 0;
}

namespace {

BASEIMAGE* CopyBaseImage(const BASEIMAGE* image, std::uint8_t** cursor) {
  auto* copy = reinterpret_cast<BASEIMAGE*>(*cursor);
  *copy = *image;
  const int bytes = BaseImage_GetDataSize(image);
  copy->Pixels = *cursor + sizeof(BASEIMAGE);
  std::memcpy(copy->Pixels, image->Pixels, static_cast<std::size_t>(bytes));
  *cursor += sizeof(BASEIMAGE) + ((static_cast<std::size_t>(bytes) + 15) & ~std::size_t{15});
  return copy;
}

std::size_t CopiedImageBytes(const BASEIMAGE* image) {
  if (image == nullptr) return 0;
  return sizeof(BASEIMAGE) + ((static_cast<std::size_t>(BaseImage_GetDataSize(image)) + 15) & ~std::size_t{15});
}

std::size_t Align16(std::size_t n) { return (n + 15) & ~std::size_t{15}; }

}  // namespace

void Graphics_InitGraphLoadParams(GraphLoadParams* params) {
  *params = GraphLoadParams{};
  Graphics_InitGraphSetupParams(&params->setup);
  params->optionD = GraphCreateSettings.optionDOff;
}

// ---- Reload sources ---------------------------------------------------------------------------------

int Graphics_SetReloadSource(int graph, const char16_t* fileName, const ColorData* bitmapColor, standin::HBITMAP bitmap,
                             standin::HBITMAP alphaBitmap, const void* memImage, int memSize, const void* alphaMemImage,
                             int alphaMemSize, const BASEIMAGE* image, const BASEIMAGE* alphaImage, int reverse,
                             int optionD, int shareWith) {
  GraphHandleData* data = GetGraphHandleData(graph, 1);
  if (data == nullptr) return -1;
  Graphics_ReleaseReloadSource(data->reloadSource);
  data->reloadSource = nullptr;

  // A section's rows are copied below as an image's are.
  TransferSource sections;
  if (bitmap != nullptr) {
    if (!sections.Take(bitmapColor, bitmap, alphaBitmap, 1, nullptr, nullptr)) return -1;
    image = sections.image;
    alphaImage = sections.alpha;
  }

  if (shareWith >= 0) {
    GraphHandleData* other = GetGraphHandleData(shareWith, 1);
    if (other != nullptr && other->reloadSource != nullptr) {
      data->reloadSource = other->reloadSource;
      ++data->reloadSource->refCount;
    }
    return 0;
  }
  if (fileName == nullptr && memImage == nullptr && image == nullptr) return 0;

  char16_t fullPath[kFullPathUnits];
  std::size_t extra = 0;
  if (fileName != nullptr) {
    if (MakeFullPathW(fileName, fullPath, sizeof fullPath) < 0) return -1;
    extra = Align16((static_cast<std::size_t>(WideStringLength(fullPath)) + 1) * sizeof(char16_t));
  } else if (memImage != nullptr) {
    if (memSize < 0 || alphaMemSize < 0) return -1;
    extra = Align16(static_cast<std::size_t>(memSize)) +
            (alphaMemImage != nullptr ? Align16(static_cast<std::size_t>(alphaMemSize)) : 0);
  } else {
    extra = CopiedImageBytes(image) + CopiedImageBytes(alphaImage);
  }
  const std::size_t head = Align16(sizeof(GraphReloadSource));
  if (head + extra > 0x7FFFFFFFu) return -1;
  auto* block = static_cast<std::uint8_t*>(DXCALLOC(head + extra));
  if (block == nullptr) {
    AddLogTextUTF16(fileName != nullptr   ? u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n"
                    : memImage != nullptr ? u"転送する画像データを保存するメモリ領域の確保に失敗しました\n"
                                          : u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  auto* source = reinterpret_cast<GraphReloadSource*>(block);
  std::uint8_t* cursor = block + head;
  if (fileName != nullptr) {
    source->fileName = reinterpret_cast<char16_t*>(cursor);
    std::memcpy(cursor, fullPath, (static_cast<std::size_t>(WideStringLength(fullPath)) + 1) * sizeof(char16_t));
  } else if (memImage != nullptr) {
    std::memcpy(cursor, memImage, static_cast<std::size_t>(memSize));
    source->memImage = cursor;
    source->memSize = memSize;
    cursor += Align16(static_cast<std::size_t>(memSize));
    if (alphaMemImage != nullptr) {
      std::memcpy(cursor, alphaMemImage, static_cast<std::size_t>(alphaMemSize));
      source->alphaMemImage = cursor;
      source->alphaMemSize = alphaMemSize;
    }
  } else {
    source->image = CopyBaseImage(image, &cursor);
    if (alphaImage != nullptr) source->alphaImage = CopyBaseImage(alphaImage, &cursor);
  }
  source->reverse = reverse;
  source->optionD = optionD;
  source->refCount = 1;
  data->reloadSource = source;
  return 0;
}

// ---- Requests ----------------------------------------------------------------------------------------

namespace {

// Runs a queued load on a loader thread; the result goes to the handle, and
// a new graph whose load failed goes again.
void LoadJob(ASyncLoadData* job) {
  const std::uint8_t* block = ASyncLoadData_Parameters(job);
  int offset = 0;
  GraphLoadRequest request;
  std::memcpy(&request, ASyncParam_GetStruct(block, &offset, nullptr), sizeof request);
  request.fileName = ASyncParam_GetInt(block, &offset) != 0 ? ASyncParam_GetString(block, &offset) : nullptr;
  // The job's copies of the file images in memory; an empty block stands
  // for none.
  for (const void** image : {&request.memImage, &request.alphaMemImage}) {
    std::uint64_t size = 0;
    const void* copy = ASyncParam_GetBlock(block, &offset, &size);
    *image = size > 0 ? copy : nullptr;
  }
  BASEIMAGE images[2];
  BASEIMAGE** slots[2] = {&request.image, &request.alphaImage};
  for (int i = 0; i < 2; ++i) {
    if (ASyncParam_GetInt(block, &offset) != 0) {
      std::memcpy(&images[i], ASyncParam_GetStruct(block, &offset, nullptr), sizeof(BASEIMAGE));
      *slots[i] = &images[i];
    }
  }
  std::uint64_t pieceBytes = 0;
  const void* pieceValues = ASyncParam_GetBlock(block, &offset, &pieceBytes);
  std::vector<std::int32_t> pieces(static_cast<std::size_t>(pieceBytes / sizeof(std::int32_t)));
  if (!pieces.empty()) std::memcpy(pieces.data(), pieceValues, pieces.size() * sizeof(std::int32_t));
  if (pieces.empty()) {
    const int result = Graphics_LoadGraphCore(&request);
    Handle_FinishASyncLoad(request.handle, result, result < 0 && request.reuse == 0);
    return;
  }
  // A divided load: every piece takes the result (and goes when it failed),
  // the base graph goes either way. The caller's array may be gone by now,
  // so it is not written.
  request.handles = pieces.data();
  const int result = Graphics_LoadDividedGraphCore(&request);
  for (const std::int32_t piece : pieces) Handle_FinishASyncLoad(piece, result, result < 0);
  Handle_FinishASyncLoad(request.handle, result, true);
}

// Packs a file image in memory as a block of its bytes (empty for none).
bool PutMemImage(void* block, int* offset, const void* image, int size) {
  return image == nullptr
             ? ASyncParam_PutBlock(block, offset, nullptr, 0) == 0
             : size > 0 && ASyncParam_PutBlock(block, offset, image, static_cast<std::uint64_t>(size)) == 0;
}

// Queues a loading job for the request's handle (and a divided load's
// pieces, all pending on the one job). The job carries a copy of the
// request, the absolute path, copies of the file images in memory (the
// caller may free them as soon as the load call returns), copies of the
// caller's image records and the pieces' handle values. The pixels of those
// records and bitmaps would still be read from the caller's buffers, but no
// queued load passes them. False when it cannot be queued.
bool QueueLoadJob(const GraphLoadRequest& request) {
  GraphLoadRequest copy = request;
  copy.params.setup.dividedHandles = nullptr;
  copy.params.setup.dividedHandleCount = 0;
  copy.fileName = nullptr;
  copy.handles = nullptr;
  const int pieceCount = request.handles != nullptr ? std::max(request.pieceCount, 0) : 0;
  char16_t fullPath[kFullPathUnits];
  if (request.fileName != nullptr) MakeFullPathW(request.fileName, fullPath, sizeof fullPath);
  ASyncLoadData* job = ASyncLoad_PackJob(LoadJob, [&](void* block, int* offset) {
    bool packed = ASyncParam_PutStruct(block, offset, &copy, static_cast<int>(sizeof copy)) == 0 &&
                  ASyncParam_PutInt(block, offset, request.fileName != nullptr ? 1 : 0) == 0 &&
                  (request.fileName == nullptr || ASyncParam_PutString(block, offset, fullPath) == 0) &&
                  PutMemImage(block, offset, request.memImage, request.memSize) &&
                  PutMemImage(block, offset, request.alphaMemImage, request.alphaMemSize);
    for (const BASEIMAGE* image : {request.image, request.alphaImage}) {
      packed = packed && ASyncParam_PutInt(block, offset, image != nullptr ? 1 : 0) == 0 &&
               (image == nullptr || ASyncParam_PutStruct(block, offset, image, static_cast<int>(sizeof *image)) == 0);
    }
    return packed && ASyncParam_PutBlock(block, offset, request.handles,
                                         static_cast<std::uint64_t>(pieceCount) * sizeof(std::int32_t)) == 0;
  });
  return job != nullptr &&
         Graphics_QueueHandleJob(HandleType_Graph, request.handle, job, request.handles, pieceCount) == 0;
}

}  // namespace

int Graphics_RunLoadRequest(GraphLoadRequest* request) {
  WaitUntilActive();
  if (request->reuse != 0) {
    if (GetGraphHandleData(request->handle) == nullptr) return -1;
  } else {
    const int reuse = request->params.setup.reuseHandle;
    request->handle = Handle_Add(HandleType_Graph, 0, reuse > 0 ? reuse : -1);
    if (request->handle < 0) return -1;
  }
  if (GetUseASyncLoad() != 0) {
    if (QueueLoadJob(*request)) return request->reuse != 0 ? 0 : request->handle;
  } else if (Graphics_LoadGraphCore(request) >= 0) {
    return request->reuse != 0 ? 0 : request->handle;
  }
  if (request->reuse == 0) {
    Handle_Delete(request->handle);
    request->handle = -1;
  }
  return -1;
}

int Graphics_CreateGraphFromBaseImageCore(const GraphSetupParams& setup, int reuse, int graph, const BASEIMAGE* image,
                                          const BASEIMAGE* alphaImage, int optionD) {
  if (image == nullptr) return -1;
  const int transferSwitch = optionD == 0 ? 1 : 0;
  if (reuse != 0) {
    const GraphHandleData* data = GetGraphHandleData(graph, 1);
    if (data == nullptr || data->width != image->Width || data->height != image->Height) return -1;
    if (alphaImage != nullptr && (alphaImage->Width != image->Width || alphaImage->Height != image->Height)) return -1;
    return Graphics_TransferBaseImageAt(image, alphaImage, 0, 0, graph, transferSwitch) < 0 ? -1 : 0;
  }
  if (SetupGraphForBaseImage(setup, graph, image, alphaImage) < 0) return -1;
  return Graphics_TransferBaseImageAt(image, alphaImage, 0, 0, graph, transferSwitch) < 0 ? -1 : 0;
}

// ---- The file, memory and image operations --------------------------------------------------------------

namespace {

int LoadFromName(const char16_t* fileName, int reuse, int graph, int reverse, int blendGraph) {
  if (fileName == nullptr) return -1;
  GraphLoadRequest request{};
  Graphics_InitGraphLoadParams(&request.params);
  if (blendGraph != 0) request.params.setup.blendGraph = 1;
  request.reuse = reuse;
  request.handle = reuse != 0 ? graph : -1;
  request.fileName = fileName;
  request.reverse = reverse;
  const int result = Graphics_RunLoadRequest(&request);
  Graphics_ReleaseGraphSetupParams(&request.params.setup);
  return result;
}

int LoadFromCurrentFormat(const char* fileName, int reuse, int graph, int reverse, int blendGraph) {
  if (fileName == nullptr) return -1;
  ConvertedName name(fileName, GetCharCodeFormat(), CharFormat_Utf16LE);
  if (name.wide() == nullptr) return -1;
  return LoadFromName(name.wide(), reuse, graph, reverse, blendGraph);
}

// The load parameters stay the caller's: the request works on a copy and
// frees nothing of them.
int LoadFromMemory(const GraphLoadParams& params, const void* image, int size, int reuse, int graph,
                   const void* alphaImage, int alphaSize, int reverse) {
  if (image == nullptr || size <= 0 || (alphaImage != nullptr && alphaSize <= 0)) return -1;
  GraphLoadRequest request{};
  request.params = params;
  request.reuse = reuse;
  request.handle = reuse != 0 ? graph : -1;
  request.memImage = image;
  request.memSize = size;
  request.alphaMemImage = alphaImage;
  request.alphaMemSize = alphaImage != nullptr ? alphaSize : 0;
  request.reverse = reverse;
  return Graphics_RunLoadRequest(&request);
}

// The same with the current load settings.
template <class Load>
int WithCurrentParams(Load load) {
  GraphLoadParams params;
  Graphics_InitGraphLoadParams(&params);
  const int result = load(params);
  Graphics_ReleaseGraphSetupParams(&params.setup);
  return result;
}

}  // namespace

int LoadGraphFromFile(const char* fileName, int) { return LoadFromCurrentFormat(fileName, 0, -1, 0, 0); }

int LoadGraphFromFileW(const char16_t* fileName) { return LoadFromName(fileName, 0, -1, 0, 0); }

int LoadBlendGraphFromFile(const char* fileName) { return LoadFromCurrentFormat(fileName, 0, -1, 0, 1); }

int ReloadGraphFromFile(const char* fileName, int graph, int reverse) {
  return LoadFromCurrentFormat(fileName, 1, graph, reverse, 0);
}

int CreateGraphFromMemoryImage(const void* image, int size, const void* alphaImage, int alphaSize, int textureSwitch,
                               int reverse) {
  return WithCurrentParams([&](const GraphLoadParams& params) {
    return Graphics_CreateGraphFromMemoryParams(params, image, size, alphaImage, alphaSize, textureSwitch, reverse);
  });
}

int RebuildGraphFromMemory(const void* image, int size, int graph, const void* alphaImage, int alphaSize,
                           int textureSwitch, int reverse) {
  return WithCurrentParams([&](const GraphLoadParams& params) {
    return Graphics_ReloadGraphFromMemoryParams(params, image, size, graph, alphaImage, alphaSize, textureSwitch,
                                                reverse);
  });
}

int Graphics_CreateGraphFromMemoryParams(const GraphLoadParams& params, const void* image, int size,
                                         const void* alphaImage, int alphaSize, int, int reverse) {
  return LoadFromMemory(params, image, size, 0, -1, alphaImage, alphaSize, reverse);
}

int Graphics_ReloadGraphFromMemoryParams(const GraphLoadParams& params, const void* image, int size, int graph,
                                         const void* alphaImage, int alphaSize, int, int reverse) {
  return LoadFromMemory(params, image, size, 1, graph, alphaImage, alphaSize, reverse);
}

int CreateGraphFromBaseImage(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int) {
  if (image == nullptr) return -1;
  GraphLoadParams params;
  Graphics_InitGraphLoadParams(&params);
  const int reuse = params.setup.reuseHandle;
  int graph = Handle_Add(HandleType_Graph, 0, reuse > 0 ? reuse : -1);
  if (graph >= 0 && Graphics_CreateGraphFromBaseImageCore(params.setup, 0, graph, image, alphaImage, params.optionD) < 0) {
    Handle_Delete(graph);
    graph = -1;
  }
  Graphics_ReleaseGraphSetupParams(&params.setup);
  return graph;
}

int CreateGraphFromSoftImage(int softImage) {
  const BASEIMAGE* image = SoftImage_GetBaseImage(softImage);
  return image != nullptr ? CreateGraphFromBaseImage(image, nullptr) : -1;
}

// ---- Divided loads ---------------------------------------------------------------------------------------

int CreateDivGraphFromGraphImage(GraphLoadRequest* request, BASEIMAGE* image, BASEIMAGE* alphaImage) {
  const GraphLoadRequest& r = *request;
  if (r.pieceCount <= 0 || r.columns <= 0 || r.rows <= 0 || r.pieceWidth <= 0 || r.pieceHeight <= 0) return -1;
  if (static_cast<std::int64_t>(r.columns) * r.rows < r.pieceCount) return -1;
  const int stepX = r.stepX > 0 ? r.stepX : r.pieceWidth;
  const int stepY = r.stepY > 0 ? r.stepY : r.pieceHeight;
  auto cellX = [&](int column) { return (r.reverse != 0 ? r.columns - 1 - column : column) * stepX; };
  const int transferSwitch = r.params.optionD == 0 ? 1 : 0;

  if (r.reuse != 0) {
    // The grid must lie inside the image (in 64 bits: the caller's sizes
    // may be anything).
    if (static_cast<std::int64_t>(r.columns) * stepX > image->Width ||
        static_cast<std::int64_t>(r.rows) * stepY > image->Height) {
      return -1;
    }
    if (alphaImage != nullptr && (alphaImage->Width != image->Width || alphaImage->Height != image->Height)) return -1;
    const GraphHandleData* first = GetGraphHandleData(r.handles[0], 1);
    if (first == nullptr) return -1;
    bool oneImage = true;
    for (int i = 0; i < r.pieceCount; ++i) {
      const GraphHandleData* piece = GetGraphHandleData(r.handles[i], 1);
      if (piece == nullptr) return -1;
      oneImage = oneImage && piece->image == first->image;
    }
    if (oneImage) {
      const standin::RECT whole{0, 0, image->Width, image->Height};
      return Graphics_TransferBaseImage(whole, 0, 0, r.handles[0], image, alphaImage, transferSwitch, 1);
    }
    for (int i = 0; i < r.pieceCount; ++i) {
      const int x = cellX(i % r.columns);
      const int y = (i / r.columns) * stepY;
      const standin::RECT rect{x, y, x + r.pieceWidth, y + r.pieceHeight};
      if (Graphics_TransferBaseImageRect(image, alphaImage, rect, 0, 0, r.handles[i], transferSwitch) < 0) return -1;
    }
    return 0;
  }

  // Every piece is a sub-graph of the base graph, so all share one image.
  if (Graphics_CreateGraphFromBaseImageCore(r.params.setup, 0, r.handle, image, alphaImage, r.params.optionD) < 0)
    return -1;
  for (int i = 0; i < r.pieceCount; ++i) {
    const int column = i % r.columns;
    const int row = i / r.columns;
    const int x = cellX(column);
    const int y = row * stepY;
    if (static_cast<std::int64_t>(x) + stepX > image->Width ||
        static_cast<std::int64_t>(row + 1) * stepY > image->Height) {
      AddLogTextUTF16(
          u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 "
          u"in CreateDivGraphFromGraphImage\n");
      return -1;
    }
    if (Graphics_CreateSubGraphCore(r.handles[i], 0, x, static_cast<float>(x), y, static_cast<float>(y), r.pieceWidth,
                                    static_cast<float>(r.pieceWidth), r.pieceHeight,
                                    static_cast<float>(r.pieceHeight), r.handle) < 0) {
      AddLogTextUTF16(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
      return -1;
    }
  }
  return 0;
}

int Graphics_RunDividedLoadRequest(GraphLoadRequest* request) {
  WaitUntilActive();
  GraphLoadRequest& r = *request;
  if (r.pieceCount <= 0 || r.handles == nullptr) return -1;
  for (int i = 0; i < r.pieceCount; ++i) r.handles[i] = -1;
  GraphSetupParams& setup = r.params.setup;
  const bool listed = setup.dividedHandles != nullptr && setup.dividedHandleCount >= r.pieceCount;
  auto deleteMade = [&]() {
    for (int i = 0; i < r.pieceCount; ++i) {
      if (r.handles[i] >= 0) Handle_Delete(r.handles[i]);
      r.handles[i] = -1;
    }
  };
  for (int i = 0; i < r.pieceCount; ++i) {
    r.handles[i] = Handle_Add(HandleType_Graph, 0, listed ? setup.dividedHandles[i] : -1);
    if (r.handles[i] < 0) {
      deleteMade();
      return -1;
    }
  }
  // The request's copy of the list has served.
  if (listed) Graphics_ReleaseGraphSetupParams(&setup);
  r.handle = Handle_Add(HandleType_Graph, 0, -1);
  if (r.handle < 0) {
    deleteMade();
    return -1;
  }

  if (GetUseASyncLoad() != 0) {
    if (QueueLoadJob(r)) return 0;
    Handle_Delete(r.handle);
    r.handle = -1;
    deleteMade();
    return -1;
  }
  const int result = Graphics_LoadDividedGraphCore(request);
  // The pieces keep the image alive; the base graph goes either way.
  Handle_Delete(r.handle);
  r.handle = -1;
  if (result < 0) {
    deleteMade();
    return -1;
  }
  return 0;
}

int Graphics_LoadDividedGraphCore(GraphLoadRequest* request) {
  GraphLoadRequest& r = *request;
  RequestImages images;
  const char16_t* name = r.fileName != nullptr ? r.fileName : u"";
  int result = -1;
  if (GetRequestImages(request, &images) < 0) {
    AddLogFormatUTF16(u"画像ファイル %s のロードに失敗しました", name);
  } else {
    result = CreateDivGraphFromGraphImage(request, images.use, images.useAlpha);
    if (result < 0) AddLogFormatUTF16(u"画像ファイル %s の分割読み込みに失敗しました", name);
    // Recorded before a caller's images are mirrored back, as for one graph.
    if (result >= 0) {
      const BASEIMAGE* sourceImage = nullptr;
      const BASEIMAGE* sourceAlpha = nullptr;
      RequestSourceImages(r, images, &sourceImage, &sourceAlpha);
      result = Graphics_SetReloadSource(r.handles[0], r.fileName, nullptr, nullptr, nullptr, r.memImage, r.memSize,
                                        r.alphaMemImage, r.alphaMemSize, sourceImage, sourceAlpha, r.reverse,
                                        r.params.optionD, -1);
    }
    for (int i = 1; i < r.pieceCount && result >= 0; ++i) {
      result = Graphics_SetReloadSource(r.handles[i], nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                        nullptr, nullptr, 0, 0, r.handles[0]);
    }
    ReleaseRequestImages(&images);
  }
  return result;
}

namespace {

int DividedLoad(const char16_t* fileName, const void* image, int size, const void* alphaImage, int alphaSize,
                int pieceCount, int columns, int rows, int pieceWidth, int pieceHeight, int* handles, int reverse) {
  GraphLoadRequest request{};
  Graphics_InitGraphLoadParams(&request.params);
  request.fileName = fileName;
  request.memImage = image;
  request.memSize = size;
  request.alphaMemImage = alphaImage;
  request.alphaMemSize = alphaImage != nullptr ? alphaSize : 0;
  request.pieceCount = pieceCount;
  request.columns = columns;
  request.rows = rows;
  request.pieceWidth = pieceWidth;
  request.pieceHeight = pieceHeight;
  request.handles = handles;
  request.reverse = reverse;
  request.handle = -1;
  const int result = Graphics_RunDividedLoadRequest(&request);
  Graphics_ReleaseGraphSetupParams(&request.params.setup);
  return result;
}

}  // namespace

int CreateDividedGraphsFromMemoryImage(const void* image, int size, int pieceCount, int columns, int rows,
                                       int pieceWidth, int pieceHeight, int* handles, int, int reverse,
                                       const void* alphaImage, int alphaSize) {
  if (image == nullptr || size <= 0) return -1;
  return DividedLoad(nullptr, image, size, alphaImage, alphaSize, pieceCount, columns, rows, pieceWidth, pieceHeight,
                     handles, reverse);
}

int LoadDividedGraphsFromFile(const char* fileName, int pieceCount, int columns, int rows, int pieceWidth,
                              int pieceHeight, int* handles, int reverse) {
  if (fileName == nullptr) return -1;
  ConvertedName name(fileName, GetCharCodeFormat(), CharFormat_Utf16LE);
  if (name.wide() == nullptr) return -1;
  return DividedLoad(name.wide(), nullptr, 0, nullptr, 0, pieceCount, columns, rows, pieceWidth, pieceHeight, handles,
                     reverse);
}

// ---- Transfers ---------------------------------------------------------------------------------------------

int Graphics_TransferBaseImage(const standin::RECT& sourceRect, int destX, int destY, int graph,
                               const BASEIMAGE* sourceImage, const BASEIMAGE* sourceAlpha, int transferSwitch,
                               int wholeImage) {
  if (GraphicsSetupState.setUp == 0 || sourceImage == nullptr) return -1;
  GraphHandleData* data = GetGraphHandleData(graph, 1);
  if (data == nullptr || data->image == nullptr) return -1;
  BASEIMAGE image = *sourceImage;
  BASEIMAGE alpha{};
  if (sourceAlpha != nullptr) alpha = *sourceAlpha;
  standin::RECT rect = sourceRect;
  const bool blocks = IsBlockCompressed(image.ColorData);
  if (blocks) {
    // Rounded up in 64 bits and held at the last multiple of 4 in range.
    auto up4 = [](std::int32_t& v) {
      v = static_cast<std::int32_t>(std::min<std::int64_t>((std::int64_t{v} + 3) & ~std::int64_t{3}, INT_MAX & ~3));
    };
    up4(image.Width);
    up4(image.Height);
    if (sourceAlpha != nullptr) {
      up4(alpha.Width);
      up4(alpha.Height);
    }
    up4(rect.left);
    up4(rect.top);
    up4(rect.right);
    up4(rect.bottom);
  }
  if ((image.FaceCount != 0) != (data->image->desc.cubeMap != 0)) return -1;
  // The sizes in 64 bits. A rectangle wider or higher than an int holds is
  // refused: every back end takes its size as an int, and no image is that
  // large.
  const std::int64_t rectWidth = std::int64_t{rect.right} - rect.left;
  const std::int64_t rectHeight = std::int64_t{rect.bottom} - rect.top;
  if (rectWidth < 1 || rectHeight < 1) return 0;
  if (rectWidth > INT_MAX || rectHeight > INT_MAX) return -1;
  const BASEIMAGE* alphaUse = sourceAlpha != nullptr ? &alpha : nullptr;

  if (data->image->desc.deviceImage != 0) {
    // The rectangle may run on past the image's right or bottom edge: a
    // graph that shows one part of an image is given the image from its
    // own corner onwards (a transfer from a point, the reload of a piece
    // of a divided load). The device takes what the image holds of it, as
    // the software copy does, and like it refuses a rectangle that starts
    // past the image's edge.
    if (rect.right > image.Width) rect.right = image.Width;
    if (rect.bottom > image.Height) rect.bottom = image.Height;
    if (rect.right <= rect.left || rect.bottom <= rect.top) return -1;
    int convertImage = 0;
    int convertAlpha = 0;
    Backend_QueryTransferConversion(data->image, &image, alphaUse, &convertImage, &convertAlpha);
    BASEIMAGE standardImage{};
    BASEIMAGE standardAlpha{};
    const bool imageConverted = convertImage != 0;
    const bool alphaConverted = convertAlpha != 0 && alphaUse != nullptr;
    if ((imageConverted && ConvertToStandardImage(sourceImage, &standardImage) < 0) ||
        (alphaConverted && ConvertToStandardImage(sourceAlpha, &standardAlpha) < 0)) {
      if (imageConverted) BaseImage_Free(&standardImage);
      AddLogTextUTF16(u"標準イメージ用のメモリ確保に失敗しました\n");
      return -1;
    }
    const int result =
        Graphics_TransferImageToTexture(data, rect, destX, destY, imageConverted ? &standardImage : &image,
                                        alphaConverted ? &standardAlpha : alphaUse, transferSwitch, wholeImage);
    if (imageConverted) BaseImage_Free(&standardImage);
    if (alphaConverted) BaseImage_Free(&standardAlpha);
    return result < 0 ? -1 : 0;
  }

  // The software image takes plain pixels: block data is decoded first.
  bool decoded = false;
  if (blocks) {
    image = *sourceImage;
    if (BaseImage_DecodeBlockCompressed(&image, 0) < 0) {
      AddLogTextUTF16(u"標準イメージ用のメモリ確保に失敗しました\n");
      return -1;
    }
    decoded = true;
  }
  MEMIMG* target = &data->image->softImage;
  int width = static_cast<int>(rectWidth);
  int height = static_cast<int>(rectHeight);
  int srcX = rect.left;
  int srcY = rect.top;
  if (wholeImage == 0) {
    // Only the graph's own rectangle of the image is written. A negative
    // place moves the source corner by as much, held to the int range: past
    // its end the corner lies beyond any image, where a wrapped one would
    // land back inside.
    if (destX < 0) {
      srcX = SaturateToInt32(std::int64_t{srcX} - destX);
      width += destX;
      destX = 0;
    }
    if (destY < 0) {
      srcY = SaturateToInt32(std::int64_t{srcY} - destY);
      height += destY;
      destY = 0;
    }
    width = std::min(width, data->width - destX);
    height = std::min(height, data->height - destY);
    // A place past the graph's edge leaves nothing to write; only a place
    // inside it moves by the graph's corner in its image.
    if (width > 0 && height > 0) {
      destX += data->useX;
      destY += data->useY;
    }
  }
  int result = 0;
  if (width > 0 && height > 0) {
    result = MemImg_CopyFromBaseImage(&image, alphaUse, target, srcX, srcY, width, height, destX, destY,
                                      transferSwitch) < 0
                 ? -1
                 : 0;
  }
  if (result == 0 && width > 0 && height > 0 && transferSwitch != 0) {
    KeepColoursNearTheTransparentColour(*target, data->image->transparentColor, &image, srcX, srcY, width, height,
                                        destX, destY);
  }
  if (result == 0) SetPaletteTransparentIndex(target->shared, data->image->transparentColor, image);
  if (decoded) BaseImage_Free(&image);
  return result;
}

int Graphics_TransferBaseImageAt(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int x, int y, int graph,
                                 int transferSwitch) {
  GraphHandleData* data = GetGraphHandleData(graph, 1);
  if (data == nullptr || image == nullptr) return -1;
  // The image's size from the point, in 64 bits: a rectangle whose far
  // corner passes the int range's end starts beyond any image and is
  // refused.
  const std::int64_t right = std::int64_t{x} + image->Width;
  const std::int64_t bottom = std::int64_t{y} + image->Height;
  if (right > INT_MAX || bottom > INT_MAX) return -1;
  data->sourceX = x;
  data->sourceY = y;
  const standin::RECT rect{x, y, static_cast<int>(right), static_cast<int>(bottom)};
  return Graphics_TransferBaseImage(rect, 0, 0, graph, image, alphaImage, transferSwitch, 0);
}

int Graphics_TransferBaseImageRect(const BASEIMAGE* image, const BASEIMAGE* alphaImage, const standin::RECT& source,
                                   int x, int y, int graph, int transferSwitch) {
  GraphHandleData* data = GetGraphHandleData(graph, 1);
  if (data == nullptr) return -1;
  // The image's point at the graph's corner, held to the int range.
  data->sourceX = SaturateToInt32(std::int64_t{source.left} - x);
  data->sourceY = SaturateToInt32(std::int64_t{source.top} - y);
  return Graphics_TransferBaseImage(source, x, y, graph, image, alphaImage, transferSwitch, 0);
}

int TransferImageToGraph(const ColorData* bitmapColor, standin::HBITMAP bitmap, standin::HBITMAP alphaBitmap,
                         int bitmapFlag, const BASEIMAGE* image, const BASEIMAGE* alphaImage, int x, int y, int graph) {
  if (GraphicsSetupState.setUp == 0) return -1;
  TransferSource from;
  if (!from.Take(bitmapColor, bitmap, alphaBitmap, bitmapFlag, image, alphaImage)) return -1;
  const int optionD = GraphCreateSettings.optionDOff;
  if (Graphics_TransferBaseImageAt(from.image, from.alpha, x, y, graph, optionD == 0 ? 1 : 0) < 0) return -1;
  if (bitmapFlag != 0) {
    return Graphics_SetReloadSource(graph, nullptr, bitmapColor, bitmap, alphaBitmap, nullptr, 0, nullptr, 0, nullptr,
                                    nullptr, 0, optionD, -1);
  }
  return Graphics_SetReloadSource(graph, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, image, alphaImage,
                                  0, optionD, -1);
}

int TransferImageRectToGraph(const ColorData* bitmapColor, standin::HBITMAP bitmap, standin::HBITMAP alphaBitmap,
                             int bitmapFlag, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                             const standin::RECT& source, int x, int y, int graph) {
  if (GraphicsSetupState.setUp == 0) return -1;
  TransferSource from;
  if (!from.Take(bitmapColor, bitmap, alphaBitmap, bitmapFlag, image, alphaImage) || from.image == nullptr) return -1;
  return Graphics_TransferBaseImageRect(from.image, from.alpha, source, x, y, graph,
                                        GraphCreateSettings.optionDOff == 0 ? 1 : 0);
}

std::uint32_t Graphics_PackSoftPixel(const MEMIMG& image, int red, int green, int blue, int alpha) {
  const MEMIMG_SHARED* shared = image.shared;
  std::uint32_t value = 0;
  if (shared->format == MEMIMG_FORMAT_XRGB8888) {
    value =
        Xrgb8888Pack(static_cast<std::uint32_t>(red), static_cast<std::uint32_t>(green),
                     static_cast<std::uint32_t>(blue), shared->hasAlpha != 0 ? static_cast<std::uint32_t>(alpha) : 0xFF);
  } else {
    value = Rgb565FromRgb888(static_cast<std::uint32_t>(red), static_cast<std::uint32_t>(green),
                             static_cast<std::uint32_t>(blue));
    if (shared->hasAlpha != 0) value |= static_cast<std::uint32_t>(alpha) << 16;
  }
  return value;
}

int FillGraphColor(int graph, int red, int green, int blue, int alpha) {
  GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr || data->image == nullptr) return -1;
  red = std::clamp(red, 0, 255);
  green = std::clamp(green, 0, 255);
  blue = std::clamp(blue, 0, 255);
  alpha = std::clamp(alpha, 0, 255);
  const bool wholeImage = data->useX == 0 && data->useY == 0 && data->width == data->image->width &&
                          data->height == data->image->height;
  if (data->image->desc.deviceImage != 0) {
    if (wholeImage) {
      const int result = Graphics_FillGraph(data, red, green, blue, alpha);
      if (result != 2) return result < 0 ? -1 : 0;
    }
    // A graph cut from a larger image takes the colour over its own
    // rectangle only, leaving the shared source alone.
    if (!wholeImage) return FillGraphRect(graph, 0, 0, data->width, data->height, red, green, blue, alpha);
    // The device cannot fill: an image of the colour is transferred instead,
    // and becomes what a restore brings back.
    BASEIMAGE fill{};
    if (BaseImage_CreateARGB8(data->width, data->height, &fill) < 0) return -1;
    BaseImage_Fill(&fill, red, green, blue, alpha);
    const int result = TransferImageToGraph(nullptr, nullptr, nullptr, 0, &fill, nullptr, 0, 0, graph);
    BaseImage_Free(&fill);
    return result;
  }
  // A fill sets the pixels rather than blending, alpha channel included,
  // so the graph's view takes the raw value of the colour.
  MEMIMG* view = &data->softImage;
  if (!MemImg_IsReady(view)) return -1;
  const std::uint32_t value = Graphics_PackSoftPixel(*view, red, green, blue, alpha);
  MemImg_FillRaw(view, nullptr, value);
  return 0;
}

int DrawBaseImageAt(int x, int y, const BASEIMAGE* image) {
  const int graph = CreateGraphFromBaseImage(image, nullptr);
  if (graph < 0) return -1;
  DrawGraphAt(x, y, graph, image->ColorData.AlphaWidth != 0 ? 1 : 0);
  DeleteGraphHandle(graph);
  return 0;
}

int SetBlendGraphParameters(int graph, int type, const int* params) {
  if (type > 2) return -1;
  return Graphics_SetBlendGraph(graph, type, params);
}

int SetBlendGraphBorderParam(int graph, int borderParam, int borderRange) {
  const int params[2] = {borderParam, borderRange};
  return SetBlendGraphParameters(graph, 1, params);
}

}  // namespace GameLib
