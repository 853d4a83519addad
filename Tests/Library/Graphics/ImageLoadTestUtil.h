// Helpers for the image loader tests: running one loader over bytes in a
// memory stream, reading any loaded image as A8R8G8B8 values, and reference
// decodes of the same bytes by libpng and libjpeg.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "DxBaseImage.h"
#include "DxBaseImageLoad.h"
#include "DxFile.h"
#include "ImageTestUtil.h"
#include "Support/ImageFileWriter.h"

#include <png.h>
// jpeglib.h after png.h, which declares FILE for it.
#include <jpeglib.h>

namespace imagetest {

using testsupport::Bytes;

// Runs `loader` over the bytes through a memory stream. Returns its result;
// the image is left in `out`.
inline int RunLoader(GameLib::BaseImageLoader loader, const Bytes& bytes, OwnedImage& out, int headerOnly = 0) {
  GameLib::MemStream* mem = GameLib::MemStream_Open(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  GameLib::StreamData stream{*GameLib::GetMemStreamFunctions(), mem};
  GameLib::BaseImage_Free(out.get());
  const int result = loader(&stream, out.get(), headerOnly);
  GameLib::MemStream_Close(mem);
  return result;
}

// The image's pixels as 0xAARRGGBB through the library's converter.
inline std::vector<std::uint32_t> ToArgb(const GameLib::BASEIMAGE& image) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(image.Width) * image.Height);
  if (out.empty()) return out;
  GameLib::ColorData argb;
  GameLib::ColorData_SetARGB8(&argb);
  const standin::RECT rect{0, 0, image.Width, image.Height};
  GameLib::ConvertPixelFormatBlt(out.data(), image.Width * 4, &argb, image.Pixels, image.Pitch, &image.ColorData,
                                 nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 0);
  return out;
}

// libpng's own decode of a PNG to 0xAARRGGBB values: palette and grey
// expanded, tRNS to alpha, 16-bit samples reduced to their high byte.
// False when libpng refuses the file.
inline bool ReferencePngArgb(const Bytes& bytes, std::vector<std::uint32_t>& out, int& width, int& height) {
  struct Reader {
    const Bytes* bytes;
    std::size_t at;
  } reader{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    if (r->bytes->size() - r->at < n) png_error(p, "short");
    std::copy(r->bytes->begin() + r->at, r->bytes->begin() + r->at + n, data);
    r->at += n;
  });
  png_set_error_fn(png, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
                   [](png_structp, png_const_charp) {});
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  width = static_cast<int>(png_get_image_width(png, info));
  height = static_cast<int>(png_get_image_height(png, info));
  pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) rows.push_back(pixels.data() + static_cast<std::size_t>(y) * width * 4);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  out.resize(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = Load(pixels.data() + i * 4, 4);
  return true;
}

// libjpeg's decode with default settings: rows of output components.
inline std::vector<std::uint8_t> ReferenceJpeg(const Bytes& bytes, int& width, int& height, int& components) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));  // NOLINT(runtime/int)
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  components = cinfo.output_components;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + static_cast<std::size_t>(cinfo.output_scanline) * width * components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// A JPEG made by libjpeg from rows of `components` samples per pixel (1
// grey, 3 RGB, 4 CMYK).
inline Bytes EncodeJpeg(int width, int height, int components, const std::vector<std::uint8_t>& samples,
                        int quality = 90, const Bytes* app1 = nullptr) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;  // NOLINT(runtime/int): libjpeg's type
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (app1 != nullptr) {
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1->data(), static_cast<unsigned int>(app1->size()));
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(samples.data()) +
                   static_cast<std::size_t>(cinfo.next_scanline) * width * components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  free(buffer);  // NOLINT: allocated by libjpeg's memory destination
  return out;
}

}  // namespace imagetest
