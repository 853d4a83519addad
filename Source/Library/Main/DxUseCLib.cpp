// The loaders that hand decoding to a codec library: JPEG through libjpeg,
// PNG through libpng (for the files the library's own decoder declines) and
// TIFF through libtiff. Each adapts the library's stream to the codec with a
// small set of callbacks and turns the codec's output into a BASEIMAGE.
//
// libjpeg and libpng report errors by longjmp back into the loader. Between
// the jump point and the jump only plain C data is live; whatever the loader
// allocated is kept in volatile locals, so the error path can free it after
// the jump and nothing leaks.
//
// The codec objects are created with each library's own version macros, so
// the structure sizes and version checks always match the headers the
// library was built with.
#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstring>

#include "DxBaseImageLoad.h"
#include "DxBaseImageLoadInternal.h"
#include "DxMemory.h"

// The codec headers come after the library's own: libjpeg defines TRUE and
// FALSE as macros, which would clash with the stand-in's constants.
#include <png.h>
#include <tiffio.h>
// After png.h, which declares FILE for the stdio helpers that jpeglib.h names.
#include <jerror.h>
#include <jpeglib.h>

namespace GameLib {

using namespace ImageLoadDetail;

namespace {

// ---- JPEG --------------------------------------------------------------------------------

constexpr std::size_t kJpegInputBytes = 4096;
constexpr int kJpegApp1 = JPEG_APP0 + 1;

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

struct JpegSource {
  jpeg_source_mgr manager;
  StreamData* stream;
  std::int64_t end;  // end of the stream
  JOCTET* buffer;
  boolean startOfFile;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

[[noreturn]] void Jpeg_ErrorExit(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(error->jump, 1);
}

// The loaders write no messages: codec warnings are dropped.
void Jpeg_OutputMessage(j_common_ptr) {}

void JpegSource_Init(j_decompress_ptr cinfo) {
  reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = TRUE;
}

boolean JpegSource_FillBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  const std::int64_t left = src->end - Tell(src->stream);
  const std::size_t want = left <= 0 ? 0 : left < static_cast<std::int64_t>(kJpegInputBytes) ? left : kJpegInputBytes;
  std::size_t got = want == 0 ? 0 : src->stream->Functions.Read(src->buffer, 1, want, src->stream->Stream);
  if (got == 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // A file that ends early gets an end-of-image marker; libjpeg finishes
    // the image with what it has.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = kEndOfImage[0];
    src->buffer[1] = kEndOfImage[1];
    got = 2;
  }
  src->manager.next_input_byte = src->buffer;
  src->manager.bytes_in_buffer = got;
  src->startOfFile = FALSE;
  return TRUE;
}

void JpegSource_Skip(j_decompress_ptr cinfo, long count) {  // NOLINT(runtime/int): libjpeg's signature
  if (count <= 0) return;
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  while (count > static_cast<long>(src->manager.bytes_in_buffer)) {  // NOLINT(runtime/int)
    count -= static_cast<long>(src->manager.bytes_in_buffer);        // NOLINT(runtime/int)
    JpegSource_FillBuffer(cinfo);
  }
  src->manager.next_input_byte += count;
  src->manager.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void JpegSource_Term(j_decompress_ptr) {}

void JpegSource_Setup(j_decompress_ptr cinfo, StreamData* stream) {
  if (cinfo->src == nullptr) {
    auto* src = static_cast<JpegSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegInputBytes));
    cinfo->src = &src->manager;
  }
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  src->manager.init_source = JpegSource_Init;
  src->manager.fill_input_buffer = JpegSource_FillBuffer;
  src->manager.skip_input_data = JpegSource_Skip;
  src->manager.resync_to_restart = jpeg_resync_to_restart;
  src->manager.term_source = JpegSource_Term;
  src->stream = stream;
  src->end = StreamSize(stream);
  src->manager.bytes_in_buffer = 0;
  src->manager.next_input_byte = nullptr;
}

// ---- libpng ------------------------------------------------------------------------------

struct PngReadRecord {
  StreamData* stream;
  std::int64_t end;
};

void PngRead_Callback(png_structp png, png_bytep data, png_size_t length) {
  auto* record = static_cast<PngReadRecord*>(png_get_io_ptr(png));
  const std::int64_t left = record->end - Tell(record->stream);
  if (left < 0 || static_cast<std::uint64_t>(left) < length || !ReadExact(record->stream, data, length)) {
    png_error(png, "Read Error");
  }
}

void PngRead_Setup(png_structp png, PngReadRecord* record, StreamData* stream) {
  record->stream = stream;
  record->end = StreamSize(stream);
  png_set_read_fn(png, record, PngRead_Callback);
}

[[noreturn]] void Png_Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Png_Warning(png_structp, png_const_charp) {}

// ---- libtiff -----------------------------------------------------------------------------

struct TiffClient {
  StreamData* stream;
  std::uint64_t size;
};

tmsize_t TiffClient_Read(thandle_t handle, void* buffer, tmsize_t count) {
  auto* client = static_cast<TiffClient*>(handle);
  const std::int64_t here = Tell(client->stream);
  const std::int64_t left = static_cast<std::int64_t>(client->size) - here;
  if (count > left) count = left < 0 ? 0 : left;
  if (count <= 0) return 0;
  return static_cast<tmsize_t>(
      client->stream->Functions.Read(buffer, 1, static_cast<std::size_t>(count), client->stream->Stream));
}

tmsize_t TiffClient_Write(thandle_t, void*, tmsize_t count) { return count; }

toff_t TiffClient_Seek(thandle_t handle, toff_t offset, int origin) {
  auto* client = static_cast<TiffClient*>(handle);
  const int o = origin == 1 ? kStreamSeekCurrent : origin == 2 ? kStreamSeekEnd : kStreamSeekSet;
  Seek(client->stream, static_cast<std::int64_t>(offset), o);
  return static_cast<toff_t>(Tell(client->stream));
}

int TiffClient_Close(thandle_t) { return 0; }
toff_t TiffClient_Size(thandle_t handle) { return static_cast<TiffClient*>(handle)->size; }
int TiffClient_Map(thandle_t, void**, toff_t*) { return 0; }
void TiffClient_Unmap(thandle_t, void*, toff_t) {}
int TiffClient_Message(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

// ---- JPEG loader -------------------------------------------------------------------------

int BaseImage_LoadJpeg(StreamData* stream, BASEIMAGE* image, int headerOnly) {
  return BaseImage_LoadJpegEx(stream, image, headerOnly, 0, nullptr, 0);
}

int BaseImage_LoadJpegEx(StreamData* stream, BASEIMAGE* image, int headerOnly, int mode, void* buffer,
                         int bufferSize) {
  std::uint8_t first = 0;
  if (!ReadExact(stream, &first, 1)) return -1;
  Seek(stream, -1, kStreamSeekCurrent);
  if (first != 0xFF) return -1;

  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof(cinfo));
  JpegError error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = Jpeg_ErrorExit;
  error.manager.output_message = Jpeg_OutputMessage;
  std::uint8_t* volatile pixels = nullptr;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    DXFREE(pixels);
    image->Pixels = nullptr;
    return -1;
  }
  jpeg_create_decompress(&cinfo);
  JpegSource_Setup(&cinfo, stream);
  if (mode == 1) jpeg_save_markers(&cinfo, kJpegApp1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);

  if (mode == 1) {
    int result = -1;
    const jpeg_saved_marker_ptr marker = cinfo.marker_list;
    if (marker != nullptr && marker->marker == kJpegApp1 && marker->data_length >= 6 &&
        std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
      const int length = static_cast<int>(marker->data_length);
      if (buffer == nullptr) {
        result = length;
      } else if (bufferSize >= length) {
        std::memcpy(buffer, marker->data, marker->data_length);
        result = length;
      }
    }
    jpeg_destroy_decompress(&cinfo);
    return result;
  }
  if (headerOnly != 0) {
    image->Width = static_cast<int>(cinfo.image_width);
    image->Height = static_cast<int>(cinfo.image_height);
    image->Pitch = 0;
    image->Pixels = nullptr;
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }

  jpeg_start_decompress(&cinfo);
  const int components = cinfo.output_components;
  const int outBytes = components == 4 ? 3 : components;
  const std::int64_t width = cinfo.output_width;
  const std::int64_t height = cinfo.output_height;
  if ((components != 1 && components != 3 && components != 4) || !FitsAllocation(width * outBytes * height)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              static_cast<JDIMENSION>(width * components), 1);
  pixels = static_cast<std::uint8_t*>(DXALLOC(width * outBytes * height));
  if (pixels == nullptr) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  const std::size_t pitch = static_cast<std::size_t>(width * outBytes);
  while (cinfo.output_scanline < cinfo.output_height) {
    std::uint8_t* out = pixels + static_cast<std::size_t>(cinfo.output_scanline) * pitch;
    jpeg_read_scanlines(&cinfo, row, 1);
    const JSAMPLE* in = row[0];
    if (components == 1) {
      std::memcpy(out, in, pitch);
    } else if (components == 3) {
      for (std::int64_t x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    } else {
      for (std::int64_t x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = static_cast<std::uint8_t>(in[2] * in[3] / 255);
        out[1] = static_cast<std::uint8_t>(in[1] * in[3] / 255);
        out[2] = static_cast<std::uint8_t>(in[0] * in[3] / 255);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  image->Width = static_cast<int>(width);
  image->Height = static_cast<int>(height);
  image->Pitch = static_cast<int>(pitch);
  image->Pixels = pixels;
  if (outBytes == 1) {
    ColorData_SetGray8(&image->ColorData);
  } else {
    ColorData_SetRGB24(&image->ColorData);
  }
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// ---- libpng loader -----------------------------------------------------------------------

int BaseImage_LoadPng(StreamData* stream, BASEIMAGE* image, int headerOnly) {
  png_byte signature[8];
  if (!ReadExact(stream, signature, 8)) return -1;
  Seek(stream, -8, kStreamSeekCurrent);
  if (png_sig_cmp(signature, 0, 8) != 0) return -1;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Png_Error, Png_Warning);
  if (png == nullptr) return -1;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return -1;
  }
  // Everything allocated before a possible jump, for the error path.
  png_bytep volatile block = nullptr;
  png_bytepp volatile rows = nullptr;
  std::uint8_t* volatile pixels = nullptr;
  std::uint8_t* volatile converted = nullptr;
  PngReadRecord record{};
  if (setjmp(png_jmpbuf(png)) != 0) {
    if (block != nullptr) png_free(png, block);
    DXFREE(rows);
    DXFREE(pixels);
    DXFREE(converted);
    png_destroy_read_struct(&png, &info, nullptr);
    image->Pixels = nullptr;
    return -1;
  }
  PngRead_Setup(png, &record, stream);
  png_set_sig_bytes(png, 0);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  png_set_strip_16(png);
  png_set_packing(png);
  png_set_packswap(png);
  png_set_bgr(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (!FitsAllocation(static_cast<std::int64_t>(rowBytes) * height) ||
      !FitsAllocation(static_cast<std::int64_t>(width) * 4 * height)) {
    png_error(png, "Image Too Large");
  }

  if (headerOnly == 0) {
    rows = static_cast<png_bytepp>(DXALLOC(sizeof(png_bytep) * (height == 0 ? 1 : height)));
    if (rows == nullptr) png_error(png, "Out of Memory");
    block = static_cast<png_bytep>(png_malloc(png, rowBytes * height));
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = block + rowBytes * y;
    png_read_image(png, rows);
    pixels = static_cast<std::uint8_t*>(DXALLOC(rowBytes * height == 0 ? 1 : rowBytes * height));
    if (pixels == nullptr) png_error(png, "Out of Memory");
    std::memcpy(pixels, block, rowBytes * height);
    png_free(png, block);
    block = nullptr;
    DXFREE(rows);
    rows = nullptr;
    png_read_end(png, nullptr);
  }

  image->Width = static_cast<int>(width);
  image->Height = static_cast<int>(height);
  image->Pitch = static_cast<int>(rowBytes);
  ColorData& cd = image->ColorData;
  const int wide = static_cast<int>(width) * 4;
  // Converts each pixel into four bytes blue, green, red, alpha.
  auto toArgb = [&](auto convertPixel) {
    converted = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(wide) * height + 1));
    if (converted == nullptr) png_error(png, "Out of Memory");
    for (png_uint_32 y = 0; y < height; ++y) {
      const std::uint8_t* in = pixels + rowBytes * y;
      std::uint8_t* out = converted + static_cast<std::size_t>(wide) * y;
      for (png_uint_32 x = 0; x < width; ++x) convertPixel(in, x, out + x * 4);
    }
    DXFREE(pixels);
    pixels = converted;
    converted = nullptr;
  };

  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    ColorData_SetPalette8(&cd);
    std::memset(cd.Palette, 0, sizeof(cd.Palette));
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    if (entries > 256) entries = 256;
    for (int i = 0; i < entries; ++i) {
      cd.Palette[i] = ColorPaletteEntry{palette[i].blue, palette[i].green, palette[i].red, 0};
    }
    if (hasTrns) {
      png_bytep alpha = nullptr;
      int alphaCount = 0;
      png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
      for (int i = 0; i < entries; ++i) cd.Palette[i].Alpha = i < alphaCount ? alpha[i] : 255;
      cd.AlphaLoc = 24;
      cd.AlphaWidth = 8;
      cd.AlphaMask = 0xFF000000u;
      // The alpha byte is no longer spare.
      cd.SpareMask = 0;
      cd.SpareLoc = 0;
      cd.SpareWidth = 0;
    }
  } else if (colorType == PNG_COLOR_TYPE_GRAY && !hasTrns) {
    ColorData_SetGray8(&cd);
    if (headerOnly == 0 && depth < 8) {
      for (png_uint_32 y = 0; y < height; ++y) {
        std::uint8_t* p = pixels + rowBytes * y;
        for (png_uint_32 x = 0; x < width; ++x) p[x] = ExpandGray(p[x], depth);
      }
    }
  } else if (colorType == PNG_COLOR_TYPE_GRAY) {
    ColorData_SetARGB8(&cd);
    image->Pitch = wide;
    png_color_16p key = nullptr;
    png_get_tRNS(png, info, nullptr, nullptr, &key);
    // 16-bit samples were cut to their high byte; so is the key.
    const int keyGray = depth == 16 ? key->gray >> 8 : key->gray;
    if (headerOnly == 0) {
      toArgb([&](const std::uint8_t* in, png_uint_32 x, std::uint8_t* out) {
        const std::uint8_t g = ExpandGray(in[x], depth);
        out[0] = out[1] = out[2] = g;
        out[3] = in[x] == keyGray ? 0 : 255;
      });
    }
  } else if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    ColorData_SetARGB8(&cd);
    image->Pitch = wide;
    if (headerOnly == 0) {
      toArgb([&](const std::uint8_t* in, png_uint_32 x, std::uint8_t* out) {
        out[0] = out[1] = out[2] = in[x * 2];
        out[3] = in[x * 2 + 1];
      });
    }
  } else if (png_get_channels(png, info) == 4) {
    ColorData_SetARGB8(&cd);
  } else if (hasTrns) {
    ColorData_SetARGB8(&cd);
    image->Pitch = wide;
    png_color_16p key = nullptr;
    png_get_tRNS(png, info, nullptr, nullptr, &key);
    const int shift = depth == 16 ? 8 : 0;
    const int kr = key->red >> shift, kg = key->green >> shift, kb = key->blue >> shift;
    if (headerOnly == 0) {
      toArgb([&](const std::uint8_t* in, png_uint_32 x, std::uint8_t* out) {
        const std::uint8_t* p = in + x * 3;
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = (p[0] == kb && p[1] == kg && p[2] == kr) ? 0 : 255;
      });
    }
  } else {
    ColorData_SetRGB24(&cd);
  }
  image->Pixels = headerOnly == 0 ? pixels : nullptr;
  pixels = nullptr;
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}

// ---- TIFF loader -------------------------------------------------------------------------

namespace {

// The codec's own buffers (directories, strip data) are held to 64 MiB each
// while the header is read: a damaged header must not make it ask for
// gigabytes.
constexpr tmsize_t kTiffHeaderAllocation = tmsize_t{64} << 20;

// Opens the codec on the stream with its single allocations held to
// `maxAllocation` bytes; its messages go nowhere (the loaders write none).
TIFF* OpenTiff(TiffClient* client, std::int64_t start, tmsize_t maxAllocation) {
  Seek(client->stream, start, kStreamSeekSet);
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffClient_Message, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffClient_Message, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxAllocation);
  TIFF* tiff = TIFFClientOpenExt("Read", "r", client, TiffClient_Read, TiffClient_Write, TiffClient_Seek,
                                 TiffClient_Close, TiffClient_Size, TiffClient_Map, TiffClient_Unmap, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

// The largest single buffer the codec takes to decode the image: a whole
// decoded strip (one per sample for separate planes) or the stored bytes of
// one strip, which cannot be more than the file holds. -1 when it does not
// fit the loader's own limit.
std::int64_t TiffStripBufferBytes(TIFF* tiff, std::uint64_t fileSize) {
  std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const std::uint64_t strip = TIFFStripSize64(tiff);
  const std::uint64_t decoded = planar == PLANARCONFIG_SEPARATE ? strip * samples : strip;
  if (strip > static_cast<std::uint64_t>(kMaxImageBytes) || decoded > static_cast<std::uint64_t>(kMaxImageBytes)) {
    return -1;
  }
  const std::uint64_t stored = fileSize < static_cast<std::uint64_t>(kMaxImageBytes) ? fileSize : kMaxImageBytes;
  return static_cast<std::int64_t>(decoded > stored ? decoded : stored);
}

// The most bytes one stored byte can decode to, for the codecs whose format
// bounds it: a PackBits run of 2 bytes repeats a byte at most 128 times; a
// Deflate length-and-distance pair takes at least 2 bits and gives at most
// 258 bytes; an LZW code takes at least 9 bits and gives back a string of at
// most 4096 bytes. 0 for the other codecs (fax, JPEG and the rest): a row of
// one colour can cost them next to nothing, so their strips are not bounded.
std::uint64_t MostBytesPerStoredByte(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    case COMPRESSION_LZW: return 4096 * 8 / 9 + 1;
    default: return 0;
  }
}

// Whether the file holds what its directory declares, checked before any
// pixel buffer is allocated: the header alone may claim a gigabyte of pixels
// in a file of a few hundred bytes. Every strip must lie inside the file, an
// uncompressed strip must hold all the bytes of its rows (the codec could not
// read a shorter one either), and a strip of a codec with a bounded ratio
// must be long enough to decode to its rows. Tiled images are never read
// here (the loader reads strips) and are refused too.
bool TiffStripsHoldImage(TIFF* tiff, std::uint32_t height, std::uint32_t rowsPerStrip, std::uint64_t fileSize) {
  if (TIFFIsTiled(tiff) != 0) return false;
  std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const std::uint32_t strips = TIFFNumberOfStrips(tiff);
  // Separate planes store each sample's strips one plane after another.
  const std::uint32_t planes = planar == PLANARCONFIG_SEPARATE && samples > 0 ? samples : 1;
  const std::uint32_t stripsPerPlane = strips / planes;
  if (strips == 0 || stripsPerPlane == 0) return false;
  for (std::uint32_t s = 0; s < strips; ++s) {
    int error = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, s, &error);
    const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff, s, &error);
    if (error != 0 || offset > fileSize || bytes > fileSize - offset) return false;
    const std::uint64_t ratio = MostBytesPerStoredByte(compression);
    if (ratio == 0) continue;
    const std::uint64_t first = static_cast<std::uint64_t>(s % stripsPerPlane) * rowsPerStrip;
    const std::uint32_t rows =
        first < height ? static_cast<std::uint32_t>(std::min<std::uint64_t>(rowsPerStrip, height - first)) : 0;
    // The byte count is at most the file's size, so the product stays far
    // below 2^64.
    if (bytes * ratio < TIFFVStripSize64(tiff, rows)) return false;
  }
  return true;
}

}  // namespace

int BaseImage_LoadTiff(StreamData* stream, BASEIMAGE* image, int headerOnly) {
  const std::int64_t start = Tell(stream);
  TiffClient client{stream, static_cast<std::uint64_t>(StreamSize(stream))};
  std::uint8_t order[2];
  if (!ReadExact(stream, order, 2)) return -1;
  Seek(stream, start, kStreamSeekSet);
  if (!((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M'))) return -1;

  TIFF* tiff = OpenTiff(&client, start, kTiffHeaderAllocation);
  if (tiff == nullptr) return -1;
  std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
  std::uint16_t bitsPerSample = 0, samplesPerPixel = 0, photometric = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  // The strip buffer needs no more rows than the image has.
  if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
  const std::int64_t pixelBytes = static_cast<std::int64_t>(width) * 4 * height;
  if (width > 0x7FFFFFFFu / 4 || height > 0x7FFFFFFFu || !FitsAllocation(pixelBytes)) {
    TIFFClose(tiff);
    return -1;
  }
  image->Width = static_cast<int>(width);
  image->Height = static_cast<int>(height);
  image->Pitch = static_cast<int>(width * 4);
  ColorData_SetARGB8(&image->ColorData);
  image->Pixels = nullptr;
  if (headerOnly != 0 || height == 0) {
    TIFFClose(tiff);
    return 0;
  }
  if (!TiffStripsHoldImage(tiff, height, rowsPerStrip, client.size)) {
    TIFFClose(tiff);
    return -1;
  }
  // The pixels fit the loader's limit, so a strip of them may be larger
  // than the header's bound: the codec is opened again with room for the
  // largest buffer this image's strips need.
  const std::int64_t stripBytes = TiffStripBufferBytes(tiff, client.size);
  if (stripBytes < 0) {
    TIFFClose(tiff);
    return -1;
  }
  if (stripBytes > kTiffHeaderAllocation) {
    TIFFClose(tiff);
    tiff = OpenTiff(&client, start, static_cast<tmsize_t>(stripBytes));
    if (tiff == nullptr) return -1;
  }

  auto* strip = static_cast<std::uint32_t*>(DXALLOC(static_cast<std::int64_t>(width) * 4 * rowsPerStrip + 4));
  auto* pixels = static_cast<std::uint8_t*>(DXALLOC(pixelBytes + 1));
  if (strip == nullptr || pixels == nullptr) {
    DXFREE(strip);
    DXFREE(pixels);
    TIFFClose(tiff);
    return -1;
  }
  for (std::uint32_t first = 0; first < height; first += rowsPerStrip) {
    // A strip that cannot be read ends the load: the codec would otherwise
    // fill the whole strip with made-up rows and go on to the next one.
    if (TIFFReadRGBAStripExt(tiff, first, strip, 1) == 0) {
      DXFREE(strip);
      DXFREE(pixels);
      TIFFClose(tiff);
      return -1;
    }
    const std::uint32_t rows = rowsPerStrip < height - first ? rowsPerStrip : height - first;
    for (std::uint32_t i = 0; i < rows; ++i) {
      const std::uint32_t* in = strip + static_cast<std::size_t>(i) * width;
      std::uint8_t* out = pixels + static_cast<std::size_t>(first + rows - 1 - i) * width * 4;
      for (std::uint32_t x = 0; x < width; ++x, out += 4) {
        const std::uint32_t v = in[x];
        out[0] = static_cast<std::uint8_t>(TIFFGetB(v));
        out[1] = static_cast<std::uint8_t>(TIFFGetG(v));
        out[2] = static_cast<std::uint8_t>(TIFFGetR(v));
        out[3] = static_cast<std::uint8_t>(TIFFGetA(v));
      }
    }
  }
  TIFFClose(tiff);
  DXFREE(strip);
  image->Pixels = pixels;
  return 0;
}

}  // namespace GameLib
