// The image loading driver: load options and their library-wide defaults,
// the fixed loader order, whole-file reads through the installed stream
// table, and the post-processing of a decoded image.
#include "DxBaseImageLoad.h"

#include <cstring>
#include <vector>

#include "DxBaseImageDib.h"
#include "DxBaseImageLoadInternal.h"
#include "DxBaseImageWic.h"
#include "DxChar.h"
#include "DxMemory.h"

namespace GameLib {

using namespace ImageLoadDetail;

// The library's own PNG decoder comes before libpng, which then only sees
// what it declines; the platform loader is kept apart (see DecodeStream).
const BaseImageLoader BaseImageLoaderTable[] = {
    BaseImage_LoadBmp, BaseImage_LoadJpeg, BaseImage_DecodePng,   BaseImage_LoadPng,  BaseImage_LoadTga,
    BaseImage_LoadDds, BaseImage_LoadTiff, BaseImage_LoadRawBgra, BaseImage_LoadDump, nullptr,
};

const BaseImageLoader PlatformLoaderTable[] = {BaseImage_LoadWic, nullptr};

namespace {

struct LoadDefaults {
  BaseImageCallerLoader callerLoaders[kBaseImageCallerLoaderMax];
  int callerLoaderCount;
  int convertPremulAlpha;
  int decodeBlockFormats;
  int useTransColor;
  std::uint32_t transColor;
};

LoadDefaults g_defaults{};

// Wide paths of up to 1,536 units, as the file layer's own buffers.
constexpr std::size_t kWidePathUnits = 1536;
constexpr std::size_t kAlphaNameBytes = 3072;

// Tries each loader of a null-terminated table; 0 when one decoded.
int TryTable(const BaseImageLoader* table, const BaseImageLoadParams* params, StreamData* stream,
             BASEIMAGE* image) {
  for (const BaseImageLoader* loader = table; *loader != nullptr; ++loader) {
    stream->Functions.Seek(stream->Stream, 0, kStreamSeekSet);
    std::memset(image, 0, sizeof(*image));
    if ((*loader)(stream, image, params->HeaderOnly) == 0) return 0;
  }
  return -1;
}

// Views of every stored level of every face, in storage order: a face holds
// its top level (rows of the image's pitch) and then each smaller level in
// unpadded rows. The 1 x 1 levels that end a long chain come as one row of
// that many pixels, so a damaged level count costs one view, not billions.
// Empty when the layout does not fit 32-bit sizes.
std::vector<BASEIMAGE> LevelViews(const BASEIMAGE& image) {
  std::vector<BASEIMAGE> views;
  const int total = BaseImage_GetDataSize(&image);
  if (total < 0) return views;
  const int faces = image.FaceCount != 0 ? 6 : 1;
  const int levels = image.MipCount > 1 ? image.MipCount : 1;
  const int pixelBytes = image.ColorData.PixelBytes;
  auto* base = static_cast<std::uint8_t*>(image.Pixels);
  for (int face = 0; face < faces; ++face) {
    std::int64_t offset = static_cast<std::int64_t>(total / faces) * face;
    int width = image.Width;
    int height = image.Height;
    for (int level = 0; level < levels; ++level) {
      BASEIMAGE view = image;
      view.MipCount = 0;
      view.FaceCount = 0;
      view.Pixels = base + offset;
      if (level > 0 && width <= 1 && height <= 1) {
        view.Width = levels - level;
        view.Height = 1;
        view.Pitch = view.Width * pixelBytes;
        views.push_back(view);
        break;
      }
      view.Width = width;
      view.Height = height;
      view.Pitch = level == 0 ? image.Pitch : width * pixelBytes;
      views.push_back(view);
      offset += static_cast<std::int64_t>(view.Pitch) * height;
      width = width > 1 ? width / 2 : 1;
      height = height > 1 ? height / 2 : 1;
    }
  }
  return views;
}

// Calls `visit` with each 4-byte pixel of an A8R8G8B8 image, on every level
// and face.
template <typename Visit>
void ForEachArgb8Pixel(const BASEIMAGE& image, Visit visit) {
  for (const BASEIMAGE& level : LevelViews(image)) {
    for (int y = 0; y < level.Height; ++y) {
      auto* row = static_cast<std::uint8_t*>(level.Pixels) + static_cast<std::int64_t>(y) * level.Pitch;
      for (int x = 0; x < level.Width; ++x) visit(row + static_cast<std::int64_t>(x) * 4);
    }
  }
}

// Replaces the image's pixels by an A8R8G8B8 copy unless it is that format
// already. Every level of every face is converted, so the copy keeps the
// source's level and face counts and its data size matches them. 0 or -1
// (image unchanged).
int MakeArgb8(BASEIMAGE* image) {
  if (IsExactArgb8(image->ColorData)) return 0;
  if (static_cast<std::int64_t>(image->Width) * 4 > 0x7FFFFFFF) return -1;
  BASEIMAGE converted{};
  ColorData_SetARGB8(&converted.ColorData);
  converted.Width = image->Width;
  converted.Height = image->Height;
  converted.Pitch = image->Width * 4;
  converted.MipCount = image->MipCount;
  converted.FaceCount = image->FaceCount;
  const int bytes = BaseImage_GetDataSize(&converted);
  if (bytes < 0) return -1;
  const std::vector<BASEIMAGE> from = LevelViews(*image);
  converted.Pixels = DXALLOC(bytes == 0 ? 1 : bytes);
  if (converted.Pixels == nullptr) return -1;
  std::vector<BASEIMAGE> to = LevelViews(converted);
  bool copied = !from.empty() && from.size() == to.size();
  for (std::size_t i = 0; copied && i < from.size(); ++i) {
    BASEIMAGE source = from[i];
    copied = BaseImage_BltAll(0, 0, &source, &to[i]) >= 0;
  }
  if (!copied) {
    DXFREE(converted.Pixels);
    return -1;
  }
  DXFREE(image->Pixels);
  *image = converted;
  return 0;
}

// Reads the whole file (a wide path) through the params' stream table into
// a new buffer. 0, or -1 with nothing left allocated.
int ReadWholeFileWide(const BaseImageLoadParams* params, const char16_t* widePath, std::uint8_t** data,
                      std::uint32_t* size) {
  if (widePath == nullptr || params->FileFunctions.Open == nullptr) return -1;
  const StreamFunctionTable& f = params->FileFunctions;
  FileStreamHandle file = f.Open(widePath, 0, 1, 0);
  if (file == nullptr) return -1;
  f.Seek(file, 0, kStreamSeekEnd);
  const std::int64_t fileSize = f.Tell(file);
  f.Seek(file, 0, kStreamSeekSet);
  // A memory stream holds 32-bit sizes; a file that cannot be held whole or
  // that reads short is not loaded.
  if (!FitsAllocation(fileSize)) {
    f.Close(file);
    return -1;
  }
  auto* buffer = static_cast<std::uint8_t*>(DXALLOC(fileSize == 0 ? 1 : fileSize));
  if (buffer == nullptr) {
    f.Close(file);
    return -1;
  }
  const std::size_t got = fileSize == 0 ? 0 : f.Read(buffer, static_cast<std::size_t>(fileSize), 1, file);
  f.Close(file);
  if (fileSize != 0 && got != 1) {
    DXFREE(buffer);
    return -1;
  }
  *data = buffer;
  *size = static_cast<std::uint32_t>(fileSize);
  return 0;
}

// The same for a path in the current char-string format.
int ReadWholeFile(const BaseImageLoadParams* params, const char* fileName, std::uint8_t** data,
                  std::uint32_t* size) {
  if (fileName == nullptr) return -1;
  char16_t widePath[kWidePathUnits];
  widePath[0] = 0;
  if (Char_ConvertString(fileName, -1, GetCharCodeFormat(), widePath, sizeof(widePath),
                         GetWideCharCodeFormat()) <= 0) {
    return -1;
  }
  return ReadWholeFileWide(params, widePath, data, size);
}

// Keys the transparent colour: the image becomes A8R8G8B8 and every pixel of
// that colour with full alpha, on every level and face, becomes 0.
int KeyTransparentColor(BASEIMAGE* image, std::uint32_t transColor) {
  if (BaseImage_DecodeBlockCompressed(image, 1) < 0) return -1;
  if (MakeArgb8(image) < 0) return -1;
  const std::uint32_t key = 0xFF000000u | (transColor & 0x00FFFFFFu);
  ForEachArgb8Pixel(*image, [key](std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if (v == key) std::memset(p, 0, 4);
  });
  return 0;
}

}  // namespace

// ---- Defaults ------------------------------------------------------------------------------

int BaseImage_AddCallerLoader(BaseImageCallerLoader loader) {
  if (loader == nullptr || g_defaults.callerLoaderCount >= kBaseImageCallerLoaderMax) return -1;
  g_defaults.callerLoaders[g_defaults.callerLoaderCount++] = loader;
  return 0;
}

int BaseImage_SetDefaultConvertPremulAlpha(int flag) {
  g_defaults.convertPremulAlpha = flag;
  return 0;
}

int BaseImage_SetDefaultDecodeBlockFormats(int flag) {
  g_defaults.decodeBlockFormats = flag;
  return 0;
}

int BaseImage_SetDefaultUseTransColor(int flag) {
  g_defaults.useTransColor = flag;
  return 0;
}

int BaseImage_SetDefaultTransColor(std::uint32_t color) {
  g_defaults.transColor = color;
  return 0;
}

void BaseImage_ResetLoadDefaultsForTests() { g_defaults = LoadDefaults{}; }

void BaseImageLoadParams_InitLoaders(BaseImageLoadParams* params, int headerOnly) {
  std::memcpy(params->CallerLoaders, g_defaults.callerLoaders, sizeof(params->CallerLoaders));
  params->CallerLoaderCount = g_defaults.callerLoaderCount;
  params->HeaderOnly = headerOnly;
}

void BaseImageLoadParams_Init(BaseImageLoadParams* params, int headerOnly) {
  BaseImageLoadParams_InitLoaders(params, headerOnly);
  params->FileFunctions = GetStreamFunctionTableCopy();
  params->FileStreamFunctions = *GetFileStreamFunctions();
  params->MemStreamFunctions = *GetMemStreamFunctions();
  params->ConvertPremulAlpha = g_defaults.convertPremulAlpha;
  params->DecodeBlockFormats = g_defaults.decodeBlockFormats;
  params->UseTransColor = g_defaults.useTransColor;
  params->TransColor = g_defaults.transColor;
}

// ---- Driver ------------------------------------------------------------------------------

int BaseImage_DecodeStream(const BaseImageLoadParams* params, StreamData* stream, BASEIMAGE* image) {
  std::memset(image, 0, sizeof(*image));
  const int count = params->CallerLoaderCount < 0                          ? 0
                    : params->CallerLoaderCount > kBaseImageCallerLoaderMax ? kBaseImageCallerLoaderMax
                                                                            : params->CallerLoaderCount;
  for (int i = 0; i < count; ++i) {
    if (params->CallerLoaders[i] == nullptr) continue;
    stream->Functions.Seek(stream->Stream, 0, kStreamSeekSet);
    std::memset(image, 0, sizeof(*image));
    if (params->CallerLoaders[i](stream, image) == 0) return 0;
  }
  const bool platformLast = BaseImage_IsWicAfterBuiltinLoaders() != 0;
  if (!platformLast && TryTable(PlatformLoaderTable, params, stream, image) == 0) return 0;
  if (TryTable(BaseImageLoaderTable, params, stream, image) == 0) return 0;
  if (platformLast && TryTable(PlatformLoaderTable, params, stream, image) == 0) return 0;
  return -1;
}

int BaseImage_ConvertToPremultipliedAlpha(BASEIMAGE* image) {
  if (image->ColorData.AlphaWidth == 0) return 0;
  if (BaseImage_DecodeBlockCompressed(image, 1) < 0) return -1;
  if (MakeArgb8(image) < 0) return -1;
  // Smaller levels and the other faces are drawn as well: all are
  // premultiplied alike.
  ForEachArgb8Pixel(*image, [](std::uint8_t* p) {
    const std::uint8_t alpha = p[3];
    p[0] = MulTable[p[0]][alpha];
    p[1] = MulTable[p[1]][alpha];
    p[2] = MulTable[p[2]][alpha];
  });
  return 0;
}

int LoadBaseImageOrDIB(const BaseImageLoadParams* params, const char* fileName, const void* memImage,
                       std::int64_t memSize, int fromMemory, int dibFlag, int mirrorFlag, int keepColorFlag,
                       BASEIMAGE* image, standin::BITMAPINFO** bitmapInfo, void** bits) {
  std::uint8_t* fileData = nullptr;
  const void* data = memImage;
  std::uint32_t size = 0;
  if (fromMemory == 0) {
    if (ReadWholeFile(params, fileName, &fileData, &size) < 0) return -1;
    data = fileData;
  } else {
    if (memImage == nullptr || memSize < 0 || memSize > 0xFFFFFFFFll) return -1;
    size = static_cast<std::uint32_t>(memSize);
  }
  MemStream* mem = MemStream_Open(data, size);
  if (mem == nullptr) {
    DXFREE(fileData);
    return -1;
  }
  StreamData stream{params->MemStreamFunctions, mem};
  BASEIMAGE decoded{};
  const int decodeResult = BaseImage_DecodeStream(params, &stream, &decoded);
  stream.Functions.Close(mem);
  DXFREE(fileData);
  if (decodeResult < 0) return -1;

  if (params->HeaderOnly != 0) {
    *image = decoded;
    return 0;
  }

  // Every step below owns `decoded` and frees it when it fails.
  auto fail = [&decoded]() {
    BaseImage_Free(&decoded);
    return -1;
  };
  if (mirrorFlag == 1) {
    if (BaseImage_DecodeBlockCompressed(&decoded, 1) < 0) return fail();
    BaseImage_FlipHorizontal(&decoded);
  }
  if (params->DecodeBlockFormats != 0 && BaseImage_DecodeBlockCompressed(&decoded, 1) < 0) return fail();
  if (params->ConvertPremulAlpha != 0) {
    if (decoded.ColorData.AlphaWidth == 0 && params->UseTransColor == 1 && keepColorFlag == 0) {
      if (KeyTransparentColor(&decoded, params->TransColor) < 0) return fail();
    } else if (BaseImage_ConvertToPremultipliedAlpha(&decoded) < 0) {
      return fail();
    }
  }
  if (dibFlag != 0) {
    if (BaseImage_DecodeBlockCompressed(&decoded, 1) < 0) return fail();
    auto* info = static_cast<standin::BITMAPINFO*>(DXALLOC(kBaseImageBitmapInfoBytes));
    if (info == nullptr) return fail();
    void* dibBits = nullptr;
    const int converted = BaseImageToBitmap(&decoded, info, &dibBits);
    if (converted < 0) {
      DXFREE(info);
      return fail();
    }
    // A copy leaves the image's pixels unused; otherwise they now belong to
    // the caller as the bitmap's bits.
    if (converted == 1) DXFREE(decoded.Pixels);
    *bitmapInfo = info;
    *bits = dibBits;
    return 0;
  }
  *image = decoded;
  return 0;
}

int LoadBaseImageOrDIBWithDefaults(const char* fileName, const void* memImage, std::int64_t memSize,
                                   int fromMemory, int dibFlag, int mirrorFlag, int keepColorFlag,
                                   BASEIMAGE* image, standin::BITMAPINFO** bitmapInfo, void** bits) {
  BaseImageLoadParams params;
  BaseImageLoadParams_Init(&params, 0);
  return LoadBaseImageOrDIB(&params, fileName, memImage, memSize, fromMemory, dibFlag, mirrorFlag, keepColorFlag,
                            image, bitmapInfo, bits);
}

int LoadDIBFromWidePathWithDefaults(const char16_t* path, standin::BITMAPINFO** bitmapInfo, void** bits) {
  BaseImageLoadParams params;
  BaseImageLoadParams_Init(&params, 0);
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  if (ReadWholeFileWide(&params, path, &data, &size) < 0) return -1;
  const int result = LoadBaseImageOrDIB(&params, nullptr, data, size, 1, 1, 0, 0, nullptr, bitmapInfo, bits);
  DXFREE(data);
  return result;
}

int LoadBaseImageWithAlpha(const BaseImageLoadParams* params, const char* fileName, const void* memImage,
                           std::int64_t memSize, int fromMemory, const void* alphaMemImage,
                           std::int64_t alphaMemSize, int alphaSource, BASEIMAGE* image, BASEIMAGE* alphaImage,
                           int mirrorFlag, int keepColorFlag) {
  if (LoadBaseImageOrDIB(params, fileName, memImage, memSize, fromMemory, 0, mirrorFlag, keepColorFlag, image,
                         nullptr, nullptr) < 0) {
    return -1;
  }
  if (alphaImage == nullptr) return 1;
  int result = -1;
  if (alphaSource == 0) {
    if (fileName == nullptr) return 1;
    char alphaName[kAlphaNameBytes];
    MakeAlphaFileName(fileName, alphaName, sizeof(alphaName));
    result = LoadBaseImageOrDIB(params, alphaName, nullptr, 0, 0, 0, mirrorFlag, 0, alphaImage, nullptr, nullptr);
  } else if (alphaSource == 1) {
    result = LoadBaseImageOrDIB(params, nullptr, alphaMemImage, alphaMemSize, 1, 0, mirrorFlag, 0, alphaImage,
                                nullptr, nullptr);
  }
  return result < 0 ? 1 : 0;
}

int MakeAlphaFileName(const char* path, char* output, std::size_t outputBytes) {
  if (output == nullptr || outputBytes == 0) return 0;
  const CharCodeFormat format = GetCharCodeFormat();
  const int unit = Char_GetUnitSize(format) > 0 ? Char_GetUnitSize(format) : 1;
  // The terminator takes one unit; characters are written while they fit
  // before it.
  if (outputBytes < static_cast<std::size_t>(unit)) return 0;
  const std::size_t room = outputBytes - unit;
  std::size_t written = 0;
  bool full = false;
  auto put = [&](std::uint32_t code) {
    if (full) return;
    const int n = Char_PutCharCodeBounded(code, format, output + written, room - written);
    if (n <= 0) full = true;
    written += n > 0 ? n : 0;
  };

  // Find the byte offset of the last '.'.
  std::int64_t lastDot = -1;
  std::size_t at = 0;
  for (;;) {
    int bytes = 0;
    const std::uint32_t code = Char_GetCharCode(path + at, format, &bytes);
    if (code == 0 || bytes <= 0) break;
    if (code == '.') lastDot = static_cast<std::int64_t>(at);
    at += bytes;
  }
  const std::size_t end = at;
  at = 0;
  while (at < end) {
    int bytes = 0;
    const std::uint32_t code = Char_GetCharCode(path + at, format, &bytes);
    if (static_cast<std::int64_t>(at) == lastDot) {
      put('_');
      put('a');
    }
    put(code);
    at += bytes;
  }
  if (lastDot < 0) {
    put('_');
    put('a');
  }
  std::memset(output + written, 0, unit);
  return 0;
}

}  // namespace GameLib
