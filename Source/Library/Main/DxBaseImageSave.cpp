// The image savers: BMP and DDS written directly, PNG through libpng and JPEG
// through libjpeg. Every saver builds the whole file in memory first and
// hands it to WriteOnlyFile_SaveWhole, which writes a temporary file beside
// the target and renames it over the target only when every byte is on disk.
// A save that fails at any step therefore leaves the old file as it was and
// never leaves a half-written image behind.
//
// libpng and libjpeg report errors by longjmp. The encoders keep only plain C
// data live between the jump point and a possible jump: rows come from the
// library heap through volatile locals, and the output grows in a C buffer.
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "DxBaseImage.h"
#include "DxChar.h"
#include "DxFile.h"
#include "DxLog.h"
#include "DxMemory.h"

// The codec headers come after the library's own: libjpeg defines TRUE and
// FALSE as macros, which would clash with the stand-in's constants.
#include <png.h>
// After png.h, which declares FILE for the stdio helpers that jpeglib.h names.
#include <jerror.h>
#include <jpeglib.h>

namespace GameLib {
namespace {

// ---- Shared pieces -------------------------------------------------------------------------

// Output bytes grown on the library heap, so that a longjmp past the
// encoder's callbacks leaves nothing that needs a destructor.
struct OutBuffer {
  std::uint8_t* data;
  std::size_t size;
  std::size_t capacity;
  bool failed;
};

bool OutAppend(OutBuffer* out, const void* bytes, std::size_t count) {
  if (out->failed) return false;
  if (count > out->capacity - out->size) {
    std::size_t grown = out->capacity < 4096 ? 4096 : out->capacity;
    while (grown - out->size < count) {
      if (grown > (std::size_t{1} << 31)) {
        out->failed = true;
        return false;
      }
      grown *= 2;
    }
    auto* bigger = static_cast<std::uint8_t*>(DXALLOC(grown));
    if (bigger == nullptr) {
      out->failed = true;
      return false;
    }
    if (out->size != 0) std::memcpy(bigger, out->data, out->size);
    if (out->data != nullptr) DXFREE(out->data);
    out->data = bigger;
    out->capacity = grown;
  }
  std::memcpy(out->data + out->size, bytes, count);
  out->size += count;
  return true;
}

void OutFree(OutBuffer* out) {
  if (out->data != nullptr) DXFREE(out->data);
  *out = OutBuffer{};
}

bool IsUsableImage(const BASEIMAGE* image) {
  return image != nullptr && image->Pixels != nullptr && image->Width > 0 && image->Height > 0;
}

// The path to write: the UTF-16 one when given, else the narrow one converted
// from the current char-string format at its whole length.
bool ResolveSavePath(const char16_t* path, const char* narrowPath, std::u16string& out) {
  if (path != nullptr) {
    out = path;
    return !out.empty();
  }
  if (narrowPath == nullptr) return false;
  const CharCodeFormat from = GetCharCodeFormat();
  const CharCodeFormat to = GetWideCharCodeFormat();
  const int needed = Char_ConvertString(narrowPath, -1, from, nullptr, 0, to);
  if (needed <= 2) return false;
  std::vector<char16_t> wide(static_cast<std::size_t>(needed) / 2 + 1, 0);
  if (Char_ConvertString(narrowPath, -1, from, wide.data(), wide.size() * 2, to) <= 0) return false;
  out = wide.data();
  return !out.empty();
}

void PutU16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
void PutU32(std::uint8_t* at, std::uint32_t value) {
  PutU16(at, value & 0xFFFF);
  PutU16(at + 2, value >> 16);
}

// A channel of a 16-bit pixel moved to the top bits of a byte.
std::uint8_t TopAligned(std::uint32_t pixel, std::uint32_t mask, int loc, int width) {
  if (width == 0) return 0;
  const std::uint32_t value = (pixel & mask) >> loc;
  return static_cast<std::uint8_t>(width <= 8 ? value << (8 - width) : value >> (width - 8));
}

// ---- BMP -----------------------------------------------------------------------------------

// Fills one 24-bit output row (blue, green, red) from image row y.
void BmpRow24(BASEIMAGE* image, int y, std::uint8_t* out) {
  const ColorData& cd = image->ColorData;
  const std::uint8_t* in =
      static_cast<const std::uint8_t*>(image->Pixels) + static_cast<std::ptrdiff_t>(y) * image->Pitch;
  const int width = image->Width;
  const bool rgbOrder = cd.RedMask == 0xFF0000 && cd.GreenMask == 0xFF00 && cd.BlueMask == 0xFF;
  if (cd.PixelBytes == 4 && cd.RedMask == 0xFF && cd.GreenMask == 0xFF00 && cd.BlueMask == 0xFF0000) {
    for (int x = 0; x < width; ++x) {
      out[x * 3 + 0] = in[x * 4 + 2];
      out[x * 3 + 1] = in[x * 4 + 1];
      out[x * 3 + 2] = in[x * 4 + 0];
    }
  } else if (cd.PixelBytes == 4 && rgbOrder) {
    for (int x = 0; x < width; ++x) std::memcpy(out + x * 3, in + x * 4, 3);
  } else if (cd.PixelBytes == 3 && rgbOrder) {
    std::memcpy(out, in, static_cast<std::size_t>(width) * 3);
  } else if (cd.PixelBytes == 2) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = in[x * 2] | (in[x * 2 + 1] << 8);
      out[x * 3 + 0] = TopAligned(pixel, cd.BlueMask, cd.BlueLoc, cd.BlueWidth);
      out[x * 3 + 1] = TopAligned(pixel, cd.GreenMask, cd.GreenLoc, cd.GreenWidth);
      out[x * 3 + 2] = TopAligned(pixel, cd.RedMask, cd.RedLoc, cd.RedWidth);
    }
  } else {
    for (int x = 0; x < width; ++x) {
      int r = 0, g = 0, b = 0, a = 0;
      BaseImage_GetPixel(image, x, y, &r, &g, &b, &a);
      out[x * 3 + 0] = static_cast<std::uint8_t>(b);
      out[x * 3 + 1] = static_cast<std::uint8_t>(g);
      out[x * 3 + 2] = static_cast<std::uint8_t>(r);
    }
  }
}

// ---- PNG -----------------------------------------------------------------------------------

void PngWrite_Callback(png_structp png, png_bytep data, png_size_t length) {
  if (!OutAppend(static_cast<OutBuffer*>(png_get_io_ptr(png)), data, length)) png_error(png, "Write Error");
}
void PngFlush_Callback(png_structp) {}
[[noreturn]] void PngSave_Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngSave_Warning(png_structp, png_const_charp) {}

// Encodes the image into `out`; false on any codec or memory failure.
bool EncodePng(BASEIMAGE* image, int level, OutBuffer* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngSave_Error, PngSave_Warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  const int width = image->Width, height = image->Height;
  const bool alpha = ColorData_HasAlpha(image->ColorData);
  const int channels = alpha ? 4 : 3;
  png_bytepp volatile rows = nullptr;
  volatile int rowsMade = 0;
  if (setjmp(png_jmpbuf(png)) != 0) {
    if (rows != nullptr) {
      for (int y = 0; y < rowsMade; ++y) DXFREE(rows[y]);
      DXFREE(rows);
    }
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, PngWrite_Callback, PngFlush_Callback);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  rows = static_cast<png_bytepp>(DXALLOC(sizeof(png_bytep) * static_cast<std::size_t>(height)));
  if (rows == nullptr) png_error(png, "Out of Memory");
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<png_bytep>(DXALLOC(static_cast<std::size_t>(width) * channels));
    if (row == nullptr) png_error(png, "Out of Memory");
    rows[y] = row;
    rowsMade = y + 1;
    for (int x = 0; x < width; ++x) {
      int r = 0, g = 0, b = 0, a = 0;
      BaseImage_GetPixel(image, x, y, &r, &g, &b, &a);
      png_bytep p = row + x * channels;
      p[0] = static_cast<png_byte>(r);
      p[1] = static_cast<png_byte>(g);
      p[2] = static_cast<png_byte>(b);
      if (alpha) p[3] = static_cast<png_byte>(a);
    }
  }
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  for (int y = 0; y < height; ++y) DXFREE(rows[y]);
  DXFREE(rows);
  png_destroy_write_struct(&png, &info);
  return !out->failed;
}

// ---- JPEG ----------------------------------------------------------------------------------

constexpr std::size_t kJpegOutputBytes = 4096;

struct JpegSaveError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

struct JpegDest {
  jpeg_destination_mgr manager;
  OutBuffer* out;
  JOCTET buffer[kJpegOutputBytes];
};

[[noreturn]] void JpegSave_ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegSaveError*>(cinfo->err)->jump, 1);
}
void JpegSave_OutputMessage(j_common_ptr) {}

void JpegDest_Init(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegDest*>(cinfo->dest);
  dest->manager.next_output_byte = dest->buffer;
  dest->manager.free_in_buffer = kJpegOutputBytes;
}

boolean JpegDest_EmptyBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegDest*>(cinfo->dest);
  if (!OutAppend(dest->out, dest->buffer, kJpegOutputBytes)) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->manager.next_output_byte = dest->buffer;
  dest->manager.free_in_buffer = kJpegOutputBytes;
  return TRUE;
}

void JpegDest_Term(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegDest*>(cinfo->dest);
  const std::size_t filled = kJpegOutputBytes - dest->manager.free_in_buffer;
  if (filled != 0 && !OutAppend(dest->out, dest->buffer, filled)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

bool EncodeJpeg(BASEIMAGE* image, int quality, OutBuffer* out) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof(cinfo));
  JpegSaveError error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegSave_ErrorExit;
  error.manager.output_message = JpegSave_OutputMessage;
  JpegDest* volatile dest = nullptr;
  JSAMPROW volatile row = nullptr;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    if (row != nullptr) DXFREE(row);
    if (dest != nullptr) DXFREE(dest);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest = static_cast<JpegDest*>(DXALLOC(sizeof(JpegDest)));
  if (dest == nullptr) ERREXIT(&cinfo, JERR_OUT_OF_MEMORY);
  std::memset(dest, 0, sizeof(JpegDest));
  dest->out = out;
  dest->manager.init_destination = JpegDest_Init;
  dest->manager.empty_output_buffer = JpegDest_EmptyBuffer;
  dest->manager.term_destination = JpegDest_Term;
  cinfo.dest = &dest->manager;
  cinfo.image_width = static_cast<JDIMENSION>(image->Width);
  cinfo.image_height = static_cast<JDIMENSION>(image->Height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  row = static_cast<JSAMPROW>(DXALLOC(static_cast<std::size_t>(image->Width) * 3));
  if (row == nullptr) ERREXIT(&cinfo, JERR_OUT_OF_MEMORY);
  // One row at a time: the encoder copies each row before it asks for the
  // next, so the whole image never needs a second copy.
  for (int y = 0; y < image->Height; ++y) {
    for (int x = 0; x < image->Width; ++x) {
      int r = 0, g = 0, b = 0, a = 0;
      BaseImage_GetPixel(image, x, y, &r, &g, &b, &a);
      row[x * 3 + 0] = static_cast<JSAMPLE>(r);
      row[x * 3 + 1] = static_cast<JSAMPLE>(g);
      row[x * 3 + 2] = static_cast<JSAMPLE>(b);
    }
    JSAMPROW rowPointer = row;
    jpeg_write_scanlines(&cinfo, &rowPointer, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  DXFREE(row);
  DXFREE(dest);
  return !out->failed;
}

// ---- DDS -----------------------------------------------------------------------------------

constexpr std::size_t kDdsHeaderBytes = 128;

// The pixel-format part of the header for the first image's format; false
// (with the reason logged) for formats DDS cannot describe.
bool DdsPixelFormat(const ColorData& cd, std::uint8_t* header, bool* maskWithAlpha) {
  std::uint32_t flags = 0, fourCC = 0, bits = 0, masks[4] = {0, 0, 0, 0};
  *maskWithAlpha = false;
  const int count = cd.ChannelCount;
  const auto pick = [count](std::uint32_t one, std::uint32_t two, std::uint32_t four) {
    return count == 1 ? one : count == 2 ? two : count == 4 ? four : 0;
  };
  if (cd.FormatCode != COLORDATA_FORMAT_PLAIN) {
    AddLogTextUTF16(u"DDS save: block-compressed images cannot be saved\n");
    return false;
  }
  if (count != 0 && cd.FloatFlag != 0) {
    if (cd.ChannelBits != 16 && cd.ChannelBits != 32) {
      AddLogTextUTF16(u"ＤＤＳセーブエラー：非対応のfloat型ビット数です\n");
      return false;
    }
    fourCC = cd.ChannelBits == 16 ? pick(111, 112, 113) : pick(114, 115, 116);
    if (fourCC == 0) {
      AddLogTextUTF16(u"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\n");
      return false;
    }
    flags = 0x4;
  } else if (count != 0 && cd.ChannelBits == 16) {
    fourCC = pick(81, 34, 36);
    if (fourCC == 0) {
      AddLogTextUTF16(u"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\n");
      return false;
    }
    flags = 0x4;
  } else if (count != 0 && cd.ChannelBits == 8) {
    flags = 0x40;
    bits = static_cast<std::uint32_t>(count) * 8;
    // One and two channels keep the layouts the loader takes back as
    // channel formats. Three and four channels hold red in their first
    // byte, so their masks say so (the layout of B8G8R8 and A8B8G8R8); the
    // masks of R8G8B8 and A8R8G8B8 would hand red and blue back swapped.
    if (count == 1) masks[0] = 0xFF;
    if (count == 2) masks[0] = 0xFF00, masks[1] = 0xFF;
    if (count >= 3) masks[0] = 0xFF, masks[1] = 0xFF00, masks[2] = 0xFF0000;
    if (count == 4) masks[3] = 0xFF000000;
  } else if (count == 0 && cd.ColorBits > 8 && cd.ColorBits <= 32) {
    *maskWithAlpha = cd.AlphaMask != 0;
    flags = *maskWithAlpha ? 0x41 : 0x40;
    bits = cd.ColorBits;
    masks[0] = cd.RedMask, masks[1] = cd.GreenMask, masks[2] = cd.BlueMask, masks[3] = cd.AlphaMask;
  } else {
    // Palettised images (their masks describe palette entries, not pixels)
    // and 32-bit integer channels have no DDS form here.
    AddLogTextUTF16(u"DDS save: this pixel format cannot be saved as DDS\n");
    return false;
  }
  PutU32(header + 76, 32);
  PutU32(header + 80, flags);
  PutU32(header + 84, fourCC);
  PutU32(header + 88, bits);
  for (int i = 0; i < 4; ++i) PutU32(header + 92 + i * 4, masks[i]);
  return true;
}

}  // namespace

int BaseImage_SaveBmp(const char16_t* path, BASEIMAGE* image) {
  if (!IsUsableImage(image) || path == nullptr || path[0] == 0) return -1;
  const int bits = image->ColorData.ColorBits;
  const bool palette = bits == 8;
  if (!palette && bits != 16 && bits != 24 && bits != 32) {
    // Channel formats (float or wide channels) have no BMP form. Callers
    // rely on this case reporting success, so it stays a success, but it no
    // longer passes silently.
    AddLogTextUTF16(u"BMP save: this pixel format has no BMP form; no file was written\n");
    return 0;
  }
  const std::uint64_t width = static_cast<std::uint64_t>(image->Width);
  const std::uint64_t height = static_cast<std::uint64_t>(image->Height);
  const std::uint64_t rowBytes = ((palette ? width : width * 3) + 3) / 4 * 4;
  const std::uint64_t headerBytes = palette ? 54 + 1024 : 54;
  const std::uint64_t total = headerBytes + rowBytes * height;
  if (total > 0xFFFFFFFFu) {
    AddLogTextUTF16(u"グラフィック保存用メモリの確保に失敗しました\n");
    return -1;
  }
  auto* file = static_cast<std::uint8_t*>(DXALLOC(static_cast<std::size_t>(total)));
  if (file == nullptr) {
    AddLogTextUTF16(u"グラフィック保存用メモリの確保に失敗しました\n");
    return -1;
  }
  std::memset(file, 0, static_cast<std::size_t>(total));
  file[0] = 'B';
  file[1] = 'M';
  PutU32(file + 2, static_cast<std::uint32_t>(total));
  PutU32(file + 10, static_cast<std::uint32_t>(headerBytes));
  PutU32(file + 14, 40);
  PutU32(file + 18, static_cast<std::uint32_t>(width));
  PutU32(file + 22, static_cast<std::uint32_t>(height));
  PutU16(file + 26, 1);
  PutU16(file + 28, palette ? 8 : 24);
  if (palette) {
    for (int i = 0; i < 256; ++i) {
      const ColorPaletteEntry& entry = image->ColorData.Palette[i];
      file[54 + i * 4 + 0] = entry.Blue;
      file[54 + i * 4 + 1] = entry.Green;
      file[54 + i * 4 + 2] = entry.Red;
    }
  }
  // Bottom image row first, as a positive height says.
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint8_t* out = file + headerBytes + rowBytes * (height - 1 - y);
    const int sourceY = static_cast<int>(y);
    if (palette) {
      std::memcpy(out,
                  static_cast<const std::uint8_t*>(image->Pixels) + static_cast<std::ptrdiff_t>(sourceY) * image->Pitch,
                  static_cast<std::size_t>(width));
    } else {
      BmpRow24(image, sourceY, out);
    }
  }
  const int result = WriteOnlyFile_SaveWhole(path, file, static_cast<std::size_t>(total));
  DXFREE(file);
  if (result != 0) {
    AddLogTextUTF16(u"ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
    return -1;
  }
  return 0;
}

int BaseImage_SaveDds(const char16_t* path, BASEIMAGE* images, int cubeMapFlag, int mipCount) {
  if (path == nullptr || path[0] == 0 || images == nullptr) return -1;
  const int faces = cubeMapFlag != 0 ? 6 : 1;
  const int levels = mipCount >= 2 ? mipCount : 1;
  const BASEIMAGE& first = images[0];
  if (!IsUsableImage(&first)) return -1;
  std::uint8_t header[kDdsHeaderBytes] = {};
  bool maskWithAlpha = false;
  if (!DdsPixelFormat(first.ColorData, header, &maskWithAlpha)) return -1;
  const int pixelBytes = first.ColorData.PixelBytes;
  std::memcpy(header, "DDS ", 4);
  PutU32(header + 4, 124);
  PutU32(header + 8, levels >= 2 ? 0x2100F : 0x100F);
  PutU32(header + 12, static_cast<std::uint32_t>(first.Height));
  PutU32(header + 16, static_cast<std::uint32_t>(first.Width));
  PutU32(header + 20, static_cast<std::uint32_t>(first.Width) * static_cast<std::uint32_t>(pixelBytes));
  if (levels >= 2) PutU32(header + 28, static_cast<std::uint32_t>(levels));
  PutU32(header + 108, (levels >= 2 ? 0x401008u : 0x1000u) | (maskWithAlpha ? 0x2u : 0u));
  PutU32(header + 112, faces == 6 ? 0xFE00 : 0);

  OutBuffer out{};
  bool ok = OutAppend(&out, header, sizeof(header));
  // Records are walked in array order; a record whose pixel size differs
  // from the first one's, or whose rows overrun its pitch, stops the save.
  // Levels follow each other unpadded, however small: the layout of the
  // format, which the loader and other readers take, so that a cube map's
  // next face starts where they look for it.
  for (int index = 0; ok && index < faces * levels; ++index) {
    const BASEIMAGE& image = images[index];
    if (!IsUsableImage(&image) || image.ColorData.PixelBytes != pixelBytes || image.Pitch < image.Width * pixelBytes) {
      ok = false;
      break;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(image.Width) * pixelBytes;
    const auto* pixels = static_cast<const std::uint8_t*>(image.Pixels);
    for (int y = 0; ok && y < image.Height; ++y)
      ok = OutAppend(&out, pixels + static_cast<std::ptrdiff_t>(y) * image.Pitch, rowBytes);
  }
  if (ok && WriteOnlyFile_SaveWhole(path, out.data, out.size) != 0) {
    AddLogTextUTF16(u"ＤＤＳセーブ用ファイルのオープンに失敗しました\n");
    ok = false;
  }
  OutFree(&out);
  return ok ? 0 : -1;
}

int BaseImage_SavePngCore(const char16_t* path, const char* narrowPath, BASEIMAGE* image, int compressionLevel) {
  std::u16string target;
  if (!IsUsableImage(image) || !ResolveSavePath(path, narrowPath, target)) return -1;
  OutBuffer out{};
  bool ok = EncodePng(image, compressionLevel, &out);
  if (ok) ok = WriteOnlyFile_SaveWhole(target.c_str(), out.data, out.size) == 0;
  OutFree(&out);
  return ok ? 0 : -1;
}

int BaseImage_SavePng(const char16_t* path, BASEIMAGE* image, int compressionLevel) {
  return BaseImage_SavePngCore(path, nullptr, image, compressionLevel);
}

int BaseImage_SaveJpegCore(const char16_t* path, const char* narrowPath, BASEIMAGE* image, int quality) {
  std::u16string target;
  if (!IsUsableImage(image) || !ResolveSavePath(path, narrowPath, target)) return -1;
  OutBuffer out{};
  bool ok = EncodeJpeg(image, quality, &out);
  if (ok) ok = WriteOnlyFile_SaveWhole(target.c_str(), out.data, out.size) == 0;
  OutFree(&out);
  return ok ? 0 : -1;
}

int BaseImage_SaveJpeg(const char16_t* path, BASEIMAGE* image, int quality) {
  return BaseImage_SaveJpegCore(path, nullptr, image, quality);
}

}  // namespace GameLib
