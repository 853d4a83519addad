// Image loading. A load record carries the options; the driver tries each
// image loader over a stream until one accepts it; the whole-file load reads
// a file or memory image and post-processes the result (mirroring, block
// decoding, colour keying, premultiplied alpha, DIB output); a second entry
// point also fetches a separate alpha image. The loaders themselves are
// declared at the end.
//
// All loaders share one shape. A loader reads only through its StreamData;
// on success the BASEIMAGE is complete and the result is 0; a foreign or
// broken file gives -1. Asked for the header only, a loader describes the
// format, size and pitch and allocates no pixels.
#pragma once

#include <cstdint>

#include "DxBaseImage.h"
#include "DxFile.h"
#include "standin/gdi32.h"

namespace GameLib {

// How every loader of the two loader tables is called.
using BaseImageLoader = int (*)(StreamData* stream, BASEIMAGE* image, int headerOnly);
// The signature of loaders supplied by the application: 0 when decoded.
using BaseImageCallerLoader = int (*)(StreamData* stream, BASEIMAGE* image);

inline constexpr int kBaseImageCallerLoaderMax = 10;

struct BaseImageLoadParams {
  BaseImageCallerLoader CallerLoaders[kBaseImageCallerLoaderMax];
  std::int32_t CallerLoaderCount;
  std::int32_t HeaderOnly;
  StreamFunctionTable FileFunctions;
  StreamDataFunctions FileStreamFunctions;
  StreamDataFunctions MemStreamFunctions;
  std::int32_t ConvertPremulAlpha;
  std::int32_t DecodeBlockFormats;
  std::int32_t UseTransColor;  // 1: images without alpha are keyed by TransColor
  std::uint32_t TransColor;    // 0x00RRGGBB
};

// ---- Library-wide defaults copied into every new record ----------------------------------

// Adds a caller loader to the library's list; -1 when the list is full.
int BaseImage_AddCallerLoader(BaseImageCallerLoader loader);
int BaseImage_SetDefaultConvertPremulAlpha(int flag);
int BaseImage_SetDefaultDecodeBlockFormats(int flag);
int BaseImage_SetDefaultUseTransColor(int flag);
int BaseImage_SetDefaultTransColor(std::uint32_t color);
// Test support: the defaults as before any setter ran.
void BaseImage_ResetLoadDefaultsForTests();

// Copies the library's caller loaders and sets HeaderOnly.
void BaseImageLoadParams_InitLoaders(BaseImageLoadParams* params, int headerOnly);
// The above, then the installed stream table, both data function sets and
// the module defaults.
void BaseImageLoadParams_Init(BaseImageLoadParams* params, int headerOnly);

// ---- The driver ---------------------------------------------------------------------------

// The built-in loaders in the order they are tried (null-terminated).
extern const BaseImageLoader BaseImageLoaderTable[];
// The platform loaders (null-terminated), tried after the built-in ones when
// the platform codec start asked for that, else before them.
extern const BaseImageLoader PlatformLoaderTable[];

// 0 when a loader decoded the stream, -1 when none accepted it.
int BaseImage_DecodeStream(const BaseImageLoadParams* params, StreamData* stream, BASEIMAGE* image);

// Reads an image from a file (path in the current char-string format) or
// from memory (fromMemory non-zero) and post-processes it. With dibFlag the
// result goes to *bitmapInfo and *bits (both MemAlloc'd, owned by the caller),
// else to *image. 0 or -1.
int LoadBaseImageOrDIB(const BaseImageLoadParams* params, const char* fileName, const void* memImage,
                       std::int64_t memSize, int fromMemory, int dibFlag, int mirrorFlag, int keepColorFlag,
                       BASEIMAGE* image, standin::BITMAPINFO** bitmapInfo, void** bits);
int LoadBaseImageOrDIBWithDefaults(const char* fileName, const void* memImage, std::int64_t memSize,
                                   int fromMemory, int dibFlag, int mirrorFlag, int keepColorFlag,
                                   BASEIMAGE* image, standin::BITMAPINFO** bitmapInfo, void** bits);
// A file named by a wide path read as a DIB with the default parameters:
// no name is narrowed on the way, so a name the current char-string format
// cannot hold still loads. 0 or -1.
int LoadDIBFromWidePathWithDefaults(const char16_t* path, standin::BITMAPINFO** bitmapInfo, void** bits);

// Loads the main image and, when alphaImage is not null, an alpha image:
// alphaSource 0 takes the file named by MakeAlphaFileName, 1 the alpha memory
// image. -1 main image failed; 0 both loaded; 1 only the main image.
int LoadBaseImageWithAlpha(const BaseImageLoadParams* params, const char* fileName, const void* memImage,
                           std::int64_t memSize, int fromMemory, const void* alphaMemImage,
                           std::int64_t alphaMemSize, int alphaSource, BASEIMAGE* image, BASEIMAGE* alphaImage,
                           int mirrorFlag, int keepColorFlag);

// Writes `path` with "_a" inserted before its last '.' (appended when there
// is none) into `output` of `outputBytes` bytes, in the current char-string
// format; the result is cut to fit. Returns 0.
int MakeAlphaFileName(const char* path, char* output, std::size_t outputBytes);

// Multiplies red, green and blue by alpha (converting to A8R8G8B8 first
// unless the image is exactly that); images without alpha are left as they
// are. 0 or -1.
int BaseImage_ConvertToPremultipliedAlpha(BASEIMAGE* image);

// ---- Loaders ------------------------------------------------------------------------------

int BaseImage_LoadBmp(StreamData* stream, BASEIMAGE* image, int headerOnly);
int BaseImage_LoadJpeg(StreamData* stream, BASEIMAGE* image, int headerOnly);
// The library's own PNG decoder: works on memory streams only.
int BaseImage_DecodePng(StreamData* stream, BASEIMAGE* image, int headerOnly);
int BaseImage_LoadPng(StreamData* stream, BASEIMAGE* image, int headerOnly);
int BaseImage_LoadTga(StreamData* stream, BASEIMAGE* image, int headerOnly);
int BaseImage_LoadTiff(StreamData* stream, BASEIMAGE* image, int headerOnly);
// DDS textures: the pixels stay as stored (block formats undecoded; a cube
// map's faces one after another, each with its mip chain).
int BaseImage_LoadDds(StreamData* stream, BASEIMAGE* image, int headerOnly);
// The library's raw "BGRA" files (8 or 16 bits per channel) as A8R8G8B8.
int BaseImage_LoadRawBgra(StreamData* stream, BASEIMAGE* image, int headerOnly);
// "DBIM" dumps of a BASEIMAGE: the pixel format and pixels as stored.
int BaseImage_LoadDump(StreamData* stream, BASEIMAGE* image, int headerOnly);
// The platform codec loader (declines everything while no factory exists).
int BaseImage_LoadWic(StreamData* stream, BASEIMAGE* image, int headerOnly);

// mode 0 decodes like BaseImage_LoadJpeg; mode 1 returns the length of the
// Exif block of the first APP1 marker (copied into `buffer` when it is given
// and large enough), -1 when there is none.
int BaseImage_LoadJpegEx(StreamData* stream, BASEIMAGE* image, int headerOnly, int mode, void* buffer,
                         int bufferSize);

}  // namespace GameLib
