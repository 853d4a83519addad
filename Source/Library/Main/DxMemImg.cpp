// The software renderer's image record: set-up, colour descriptions,
// sub-images, release and raw fills.
#include "DxMemImg.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "DxBaseImage.h"
#include "DxMemImgBltVector.h"
#include "DxMemory.h"

namespace GameLib {

namespace {

constexpr const char* kSourceName = "DxMemImg";

// Allocation tags of an image's buffers (file kSourceName) as the allocator's
// block list reports them: fixed numbers, not this file's own lines, so that a
// dump reads the same however this file is edited.
constexpr int kSharedBlockLine = 298;
constexpr int kPaletteLine = 329;
constexpr int kPixelsLine = 415;
constexpr int kPremultipliedLine = 429;
constexpr int kRunTableLine = 437;

// Bytes per pixel by format and normalised flags; 0 for an unknown format.
std::int32_t PixelBytesFor(std::int32_t format, std::int32_t hasPalette, std::int32_t hasAlpha) {
  switch (format) {
    case MEMIMG_FORMAT_RGB565:
      return hasPalette ? 1 : (hasAlpha ? 4 : 2);
    case MEMIMG_FORMAT_XRGB8888:
      return hasPalette ? 1 : 4;
    case MEMIMG_FORMAT_CHANNEL8:
      return 1;
    case MEMIMG_FORMAT_CHANNEL16:
      return 2;
    default:
      return 0;
  }
}

// One description per format 0/1 variant (alpha x palette), then formats 2, 3.
struct ColorDataTable {
  ColorData entries[10];
};

void FillSingleChannel(ColorData* cd, std::uint8_t bytes) {
  std::memset(cd, 0, sizeof(*cd));
  const std::uint8_t bits = static_cast<std::uint8_t>(bytes * 8);
  const std::uint32_t mask = bytes == 1 ? 0xFFu : 0xFFFFu;
  cd->PixelBytes = bytes;
  cd->ColorBits = bits;
  cd->RedWidth = cd->GreenWidth = cd->BlueWidth = cd->AlphaWidth = bits;
  cd->RedLoc = cd->GreenLoc = cd->BlueLoc = cd->AlphaLoc = 0;
  cd->RedMask = cd->GreenMask = cd->BlueMask = cd->AlphaMask = mask;
  cd->SpareMask = 0;
}

const ColorDataTable& ColorDescriptions() {
  static const ColorDataTable table = [] {
    ColorDataTable t{};
    for (int format = 0; format < 2; ++format) {
      for (int alpha = 0; alpha < 2; ++alpha) {
        for (int palette = 0; palette < 2; ++palette) {
          ColorData* cd = &t.entries[format * 4 + alpha * 2 + palette];
          if (format == 0) {
            const int bits = palette ? 8 : (alpha ? 32 : 16);
            ColorData_SetFromMasks(cd, bits, 0xF800, 0x07E0, 0x001F, alpha ? 0x00FF0000u : 0u, 0, 0, 0);
          } else {
            const int bits = palette ? 8 : 32;
            ColorData_SetFromMasks(cd, bits, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, alpha ? 0xFF000000u : 0u,
                                   0, 0, 0);
          }
        }
      }
    }
    FillSingleChannel(&t.entries[8], 1);
    FillSingleChannel(&t.entries[9], 2);
    return t;
  }();
  return table;
}

// Frees the buffers of a block and the block itself.
void FreeShared(MEMIMG_SHARED* shared) {
  if (!shared->pixelsBorrowed) MemFree(shared->pixelBuffer);
  shared->pixelBuffer = nullptr;
  MemFree(shared->premultipliedBuffer);
  shared->premultipliedBuffer = nullptr;
  MemFree(shared->runTable);
  shared->runTable = nullptr;
  MemFree(shared->palette);
  shared->palette = nullptr;
  shared->paletteCopy = nullptr;
  MemFree(shared);
}

}  // namespace

const ColorData* MemImg_GetColorData(std::int32_t format, std::int32_t useAlpha, std::int32_t usePalette) {
  if (format < 0 || format > 3) return nullptr;
  const ColorDataTable& table = ColorDescriptions();
  if (format == MEMIMG_FORMAT_CHANNEL8) return &table.entries[8];
  if (format == MEMIMG_FORMAT_CHANNEL16) return &table.entries[9];
  return &table.entries[format * 4 + (useAlpha ? 2 : 0) + (usePalette ? 1 : 0)];
}

int MemImg_Setup(MEMIMG* image, std::int32_t width, std::int32_t height, std::int32_t pitch,
                 std::uint32_t transparentColor, std::int32_t format, std::int32_t usePalette,
                 std::int32_t useAlpha, std::int32_t makeAuxiliary, void* userPixels) {
  if (image->marker == MEMIMG_MARKER) return -1;

  // Arguments that would give a block whose pixels cannot be addressed: an
  // unknown format, a negative size, a pitch shorter than a row, or a buffer
  // larger than the allocator can count.
  if (format < 0 || format > 3 || width < 0 || height < 0) return -1;

  std::int32_t hasPalette = usePalette ? 1 : 0;
  std::int32_t hasAlpha = useAlpha ? 1 : 0;
  if (format == MEMIMG_FORMAT_CHANNEL8 || format == MEMIMG_FORMAT_CHANNEL16) {
    hasPalette = 0;
    hasAlpha = 0;
  } else if (hasPalette) {
    hasAlpha = 0;
  }

  const std::int32_t pixelBytes = PixelBytesFor(format, hasPalette, hasAlpha);
  const std::int64_t rowBytes = static_cast<std::int64_t>(pixelBytes) * width;
  std::int64_t storedPitch;
  if (pitch == -1) {
    storedPitch = (rowBytes + 15) / 16 * 16;
  } else {
    if (pitch < rowBytes) return -1;
    storedPitch = pitch;
  }
  constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int32_t>::max();
  if (storedPitch > kMaxBytes || storedPitch * height > kMaxBytes ||
      MemImg_RunTableBytes(width, height) > kMaxBytes) {
    return -1;
  }

  // The given pitch decides whether rows are a power of two apart; without
  // one the plain row size does.
  const std::int64_t wanted = pitch == -1 ? rowBytes : pitch;
  std::int64_t power = 1;
  std::int32_t shift = 0;
  while (power < wanted) {
    power <<= 1;
    ++shift;
  }
  const std::int32_t pitchShift = storedPitch == power ? shift : -1;

  // What this call allocates is freed again when a later step fails, so a
  // failed set-up leaves the record as it found it.
  MEMIMG_SHARED* shared = image->shared;
  const bool ownBlock = shared == nullptr;
  if (ownBlock) {
    shared = static_cast<MEMIMG_SHARED*>(MemCalloc(sizeof(MEMIMG_SHARED), kSourceName, kSharedBlockLine));
    if (shared == nullptr) return -1;
  }
  std::uint8_t* newPalette = nullptr;
  std::uint8_t* newPixels = nullptr;
  std::uint8_t* newPremultiplied = nullptr;
  std::uint8_t* newRunTable = nullptr;
  auto fail = [&]() {
    MemFree(newPalette);
    MemFree(newPixels);
    MemFree(newPremultiplied);
    MemFree(newRunTable);
    if (ownBlock) MemFree(shared);
    return -1;
  };

  if (hasPalette) {
    newPalette = static_cast<std::uint8_t*>(MemCalloc(MEMIMG_PALETTE_BLOCK_SIZE, kSourceName, kPaletteLine));
    if (newPalette == nullptr) return fail();
  }
  // New pixels start at zero (black, and transparent with alpha), as a new
  // texture does: an empty graph drawn before anything was put into it
  // must not show what the memory held for an image deleted before.
  if (userPixels == nullptr) {
    newPixels = static_cast<std::uint8_t*>(
        MemCalloc(static_cast<std::uint32_t>(storedPitch * height), kSourceName, kPixelsLine));
    if (newPixels == nullptr) return fail();
  }
  if (hasAlpha && makeAuxiliary && shared->premultipliedBuffer == nullptr) {
    newPremultiplied = static_cast<std::uint8_t*>(
        MemAlloc(static_cast<std::uint32_t>(storedPitch * height), kSourceName, kPremultipliedLine));
    if (newPremultiplied == nullptr) return fail();
  }
  if (format != MEMIMG_FORMAT_CHANNEL8 && makeAuxiliary && shared->runTable == nullptr) {
    newRunTable = static_cast<std::uint8_t*>(MemAlloc(
        static_cast<std::uint32_t>(MemImg_RunTableBytes(width, height)), kSourceName, kRunTableLine));
    if (newRunTable == nullptr) return fail();
  }

  shared->width = width;
  shared->height = height;
  shared->refCount = 1;
  shared->useTransparentColor = 1;
  shared->transparentColor = transparentColor;
  shared->format = format;
  shared->hasPalette = hasPalette;
  shared->hasAlpha = hasAlpha;
  shared->premultipliedValid = 0;
  shared->runTableValid = 0;
  if (hasPalette) {
    MemFree(shared->palette);  // a reused block keeps no stale palette block
    shared->palette = newPalette;
    shared->paletteCopy = newPalette + MEMIMG_PALETTE_COPY_OFFSET;
  } else {
    MemFree(shared->palette);
    shared->palette = nullptr;
    shared->paletteCopy = nullptr;
  }
  shared->pitch = static_cast<std::int32_t>(storedPitch);
  shared->pitchShift = pitchShift;
  shared->colorData = MemImg_GetColorData(format, hasAlpha, hasPalette);
  if (userPixels != nullptr) {
    shared->pixelBuffer = static_cast<std::uint8_t*>(userPixels);
    shared->pixelsBorrowed = 1;
  } else {
    shared->pixelBuffer = newPixels;
    shared->pixelsBorrowed = 0;
  }
  if (newPremultiplied != nullptr) shared->premultipliedBuffer = newPremultiplied;
  if (newRunTable != nullptr) shared->runTable = newRunTable;

  image->shared = shared;
  image->width = width;
  image->height = height;
  image->marker = MEMIMG_MARKER;
  image->pixels = shared->pixelBuffer;
  image->premultipliedPixels = shared->premultipliedBuffer;
  return 0;
}

int MemImg_CreatePlain(MEMIMG* image, std::int32_t width, std::int32_t height, std::int32_t format) {
  std::memset(image, 0, sizeof(*image));
  if (format == -1) format = MemImgRenderState.defaultFormat;
  return MemImg_Setup(image, width, height, -1, 0, format, 0, 0, 0, nullptr);
}

int MemImg_IsReady(const MEMIMG* image) {
  return image->marker == MEMIMG_MARKER && image->shared != nullptr ? 1 : 0;
}

void MemImg_MakeSubImage(MEMIMG* sub, const MEMIMG* parent, std::int32_t x, std::int32_t y,
                         std::int32_t width, std::int32_t height) {
  if (!MemImg_IsReady(parent)) return;
  if (x < 0 || y < 0 || width < 0 || height < 0) return;
  if (static_cast<std::int64_t>(x) + width > parent->width ||
      static_cast<std::int64_t>(y) + height > parent->height) {
    return;
  }
  MEMIMG_SHARED* shared = parent->shared;
  const std::intptr_t offset = static_cast<std::intptr_t>(x) * MemImg_BytesPerPixel(shared) +
                               static_cast<std::intptr_t>(y) * shared->pitch;
  sub->height = height;
  sub->width = width;
  sub->marker = MEMIMG_MARKER;
  sub->pixels = parent->pixels + offset;
  sub->premultipliedPixels =
      shared->premultipliedBuffer != nullptr && parent->premultipliedPixels != nullptr
          ? parent->premultipliedPixels + offset
          : nullptr;
  sub->shared = shared;
  shared->refCount += 1;
}

void MemImg_Release(MEMIMG* image) {
  if (image->marker != MEMIMG_MARKER) return;
  MEMIMG_SHARED* shared = image->shared;
  if (shared != nullptr) {
    shared->refCount -= 1;
    if (shared->refCount <= 0) FreeShared(shared);
  }
  image->shared = nullptr;
  image->marker = 0;
}

void MemImg_FillRaw(MEMIMG* image, const MemImgRect* rect, std::uint32_t value) {
  if (!MemImg_IsReady(image)) return;
  MemImgRect area{0, 0, image->width, image->height};
  if (rect != nullptr) {
    area = *rect;
    MemImg_ClipRect(&area, MemImgRect{0, 0, image->width, image->height});
  }
  const std::int32_t w = area.right - area.left;
  const std::int32_t h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return;
  const std::int32_t pitch = image->shared->pitch;
  const std::int32_t bytes = image->shared->colorData->PixelBytes;
  std::uint8_t* row = image->pixels + static_cast<std::intptr_t>(area.top) * pitch +
                      static_cast<std::intptr_t>(area.left) * bytes;
  if (bytes != 1 && bytes != 2 && bytes != 4) return;
  // The pixel's bytes repeated over eight bytes, in memory order.
  std::uint8_t piece[8];
  for (int i = 0; i < 8; ++i) piece[i] = static_cast<std::uint8_t>(value >> (8 * (i % bytes)));
  std::uint64_t pattern = 0;
  std::memcpy(&pattern, piece, 8);
  const auto rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bytes);
  // A pixel of one repeated byte (black, white) is a plain memset.
  const bool oneByte = std::all_of(piece, piece + 8, [&](std::uint8_t b) { return b == piece[0]; });
  for (std::int32_t y = 0; y < h; ++y, row += pitch) {
    if (oneByte) {
      std::memset(row, piece[0], rowBytes);
    } else {
      ShapeVecFill(row, rowBytes, pattern);
    }
  }
}

}  // namespace GameLib
