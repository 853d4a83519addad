// The software renderer's image record, its global render state and lookup
// tables, and the pixel layouts that every software drawing operation shares.
//
// A MEMIMG is a small view record that lives inside its owner; the pixels and
// everything that describes them live in a MEMIMG_SHARED block that the view
// points to. Sub-images view a rectangle of another image and count a
// reference on its block. The drawing operations (straight, stretched and
// rotated blits, four-corner shapes, triangles, boxes, lines, circles, ovals)
// take images and a colour or source as arguments and read everything else
// from MemImgRenderState and MemImgTables at the start of each call.
#pragma once

#include <cstdint>

#include "standin/types.h"

namespace GameLib {

struct ColorData;
struct BASEIMAGE;

// ---------------------------------------------------------------------------
// Image record

// `marker` holds this value while a record is set up.
constexpr std::uint32_t MEMIMG_MARKER = 0x12345678u;

// Pixel formats (`MEMIMG_SHARED::format`).
constexpr std::int32_t MEMIMG_FORMAT_RGB565 = 0;     // 16-bit R5G6B5
constexpr std::int32_t MEMIMG_FORMAT_XRGB8888 = 1;   // 32-bit X8R8G8B8
constexpr std::int32_t MEMIMG_FORMAT_CHANNEL8 = 2;   // one 8-bit channel
constexpr std::int32_t MEMIMG_FORMAT_CHANNEL16 = 3;  // one 16-bit channel

// Size of the palette block: the entries, then a second copy of them.
constexpr std::int32_t MEMIMG_PALETTE_BLOCK_SIZE = 2048;
constexpr std::int32_t MEMIMG_PALETTE_COPY_OFFSET = 1024;

// The block that an image and all views into it share; the buffers belong to it.
struct MEMIMG_SHARED {
  std::int32_t refCount;             // records using this block
  std::int32_t width;                // whole image, pixels
  std::int32_t height;
  std::int32_t pitch;                // bytes from one row to the next
  std::int32_t pitchShift;           // k with pitch == 2^k, else -1
  const ColorData* colorData;        // static description of the format
  std::int32_t useTransparentColor;  // 1: pixels equal to transparentColor are keyed out
  std::uint32_t transparentColor;    // raw pixel value (palette index for palette images)
  std::int32_t format;               // MEMIMG_FORMAT_*
  std::int32_t hasPalette;           // 1: each pixel is a one-byte palette index (formats 0 and 1)
  std::int32_t paletteCount;         // palette entries in use
  std::int32_t hasAlpha;             // 1: pixels carry an 8-bit alpha (formats 0, 1, no palette)
  std::int32_t premultipliedValid;   // premultipliedBuffer matches the pixels
  std::int32_t runTableValid;        // runTable matches the pixels
  std::int32_t pixelsBorrowed;       // pixelBuffer belongs to the caller
  std::uint8_t* palette;             // 2048-byte block or null
  std::uint8_t* paletteCopy;         // palette + 1024, or null
  std::uint8_t* pixelBuffer;         // pitch * height bytes
  std::uint8_t* premultipliedBuffer; // pitch * height bytes, or null
  std::uint8_t* runTable;            // MemImg_RunTableBytes(width, height) bytes, or null
};

// The room a run table takes: each row's codes in the worst case, with
// room for its end code.
constexpr std::int64_t MemImg_RunTableBytes(std::int32_t width, std::int32_t height) {
  return (static_cast<std::int64_t>(width) + 5) * height;
}

// One view of an image.
struct MEMIMG {
  std::uint32_t marker;               // MEMIMG_MARKER while set up, 0 after release
  std::int32_t width;                 // this view, pixels
  std::int32_t height;
  std::uint8_t* pixels;               // top-left pixel of this view
  std::uint8_t* premultipliedPixels;  // same pixel in the premultiplied copy, or null
  MEMIMG_SHARED* shared;
};

// Software renderer rectangle {left, top, right, bottom}, four signed 32-bit
// values; right and bottom are exclusive.
using MemImgRect = standin::RECT;

// Sets up an image. pitch -1 asks for the default pitch (bytes per row
// rounded up to 16); null userPixels asks for an own pixel buffer. A non-zero
// makeAuxiliary also allocates the premultiplied copy (alpha images) and the
// transparency run table (formats 0, 1 and 3). Returns 0, or -1 when the
// record is already set up, an argument is out of range or memory runs out.
int MemImg_Setup(MEMIMG* image, std::int32_t width, std::int32_t height, std::int32_t pitch,
                 std::uint32_t transparentColor, std::int32_t format, std::int32_t usePalette,
                 std::int32_t useAlpha, std::int32_t makeAuxiliary, void* userPixels);

// Clears the record, then sets up a plain image with an own buffer, default
// pitch and transparent colour 0. format -1 takes the render state's default.
int MemImg_CreatePlain(MEMIMG* image, std::int32_t width, std::int32_t height, std::int32_t format);

// 1 when the record is set up and has its shared block, else 0.
int MemImg_IsReady(const MEMIMG* image);

// Makes `sub` a view of the rectangle of `parent` at (x, y). A rectangle that
// does not lie inside the parent leaves `sub` unchanged.
void MemImg_MakeSubImage(MEMIMG* sub, const MEMIMG* parent, std::int32_t x, std::int32_t y,
                         std::int32_t width, std::int32_t height);

// The static colour description of a format (null above format 3). The flags
// select the variant only for formats 0 and 1.
const ColorData* MemImg_GetColorData(std::int32_t format, std::int32_t useAlpha, std::int32_t usePalette);

// Drops the record's reference; the last one frees the buffers.
void MemImg_Release(MEMIMG* image);

// Converts the rectangle (srcX, srcY, width, height) of a CPU-side image into
// the image at (destX, destY), taking alpha from alphaImage when given, and
// writes the image's palette from the base image's. The rectangle is clipped
// to the base image, the alpha image and the destination. Returns 0, or the
// converter's negative result (formats 0 and 1).
int MemImg_CopyFromBaseImage(const BASEIMAGE* baseImage, const BASEIMAGE* alphaImage, MEMIMG* dest,
                             std::int32_t srcX, std::int32_t srcY, std::int32_t width, std::int32_t height,
                             std::int32_t destX, std::int32_t destY, std::int32_t useTransparentColor);

// After pixels of a 16- or 32-bit image were written from a CPU-side image
// (width x height of them): marks the run table and the premultiplied copy
// stale; when the write covered the whole image and the image has a run
// table, rebuilds the table and, for an alpha image with the buffer, the
// premultiplied copy.
void MemImg_RefreshAfterWrite(MEMIMG* dest, std::int32_t width, std::int32_t height);

// The same refresh for a writer that fills a whole image row by row from
// the top: each Row call right after its row is written (while the row is
// still in the cache) adds that row's run codes, and Finish leaves the state
// MemImg_RefreshAfterWrite would. A write of part of the image builds
// nothing, and Row is then free.
//
// `alphaSource`, when given, is an image whose pixel at each place holds the
// alpha the write gives the pixel at that place (counted from the first
// pixel of each). The codes of an alpha image follow from its alpha alone,
// so when both images are whole alpha images of one size and layout and
// alphaSource's table matches its pixels, the table is taken from there
// (kept as it is when both are one image) and Row is free as well.
class MemImgRowRefresh {
 public:
  MemImgRowRefresh(MEMIMG* dest, std::int32_t width, std::int32_t height, const MEMIMG* alphaSource = nullptr);
  bool Building() const { return codes_ != nullptr; }
  void Row(std::int32_t y);
  void Finish();

 private:
  MEMIMG_SHARED* shared_;
  std::uint8_t* codes_;  // where the next row's codes go; null when nothing is built
  bool wholeImage_;      // the write covers the whole image, so Finish leaves a valid table
};

// The view's first pixel in the premultiplied copy, or null when the copy
// is not valid.
const std::uint8_t* MemImg_PremultipliedPixels(const MEMIMG* image);

// Copies a rectangle of `src` (null: all of it) to (x, y) of `dest`,
// converting between their formats, clipped to both images. Returns the
// converter's result (negative on failure or when nothing is left).
int MemImg_CopyImage(MEMIMG* dest, const MEMIMG* src, const MemImgRect* srcRect, std::int32_t x, std::int32_t y);

// Writes one raw value to each pixel of the rectangle after clipping it to
// the image (null: the whole image).
void MemImg_FillRaw(MEMIMG* image, const MemImgRect* rect, std::uint32_t value);

// ---------------------------------------------------------------------------
// Transparency run table: per row a series of one-byte codes, then the end
// code. A run holds between 1 and 64 pixels that share one class.

constexpr std::uint8_t MEMIMG_RUN_TRANSPARENT = 0x00;  // + (count - 1): skip
constexpr std::uint8_t MEMIMG_RUN_OPAQUE = 0x40;       // + (count - 1): draw whole
constexpr std::uint8_t MEMIMG_RUN_TRANSLUCENT = 0x80;  // + (count - 1): draw with own alpha
constexpr std::uint8_t MEMIMG_RUN_END = 0xC0;          // end of the row
constexpr std::int32_t MEMIMG_RUN_MAX = 64;

// ---------------------------------------------------------------------------
// Render state

// Blend modes. Every other value draws nothing.
constexpr std::int32_t MEMIMG_BLEND_COPY = 0;
constexpr std::int32_t MEMIMG_BLEND_ALPHA = 1;
constexpr std::int32_t MEMIMG_BLEND_ADD = 2;
constexpr std::int32_t MEMIMG_BLEND_SUB = 3;
constexpr std::int32_t MEMIMG_BLEND_MUL = 4;
constexpr std::int32_t MEMIMG_BLEND_INVSRC = 10;  // alpha toward the inverted colour
constexpr std::int32_t MEMIMG_BLEND_MULA = 11;    // alpha toward pixel x colour

// The tint's low 24 bits all set means no tint.
constexpr std::uint32_t MEMIMG_NO_TINT = 0x00FFFFFFu;

// Global draw settings, read by every software drawing operation at the start
// of a call. All zero at program start and after MemImg_ResetRenderState.
struct MemImgRenderStateData {
  std::uint8_t blendGraphFactors[256];  // weight per blend-image value
  std::int32_t defaultFormat;           // format for a creator given -1
  MemImgRect drawArea;                  // clip rectangle of every draw
  std::int32_t blendMode;               // MEMIMG_BLEND_*
  std::int32_t blendParam;              // 0-255
  std::uint32_t tint;                   // 0x00RRGGBB
};
extern MemImgRenderStateData MemImgRenderState;

// Lookup tables built once by MemImg_BuildTables.
//   scale[c][n]       = floor(c * n / 255) for c, n from 0 to 255
//   signedScale[c][j] = c * (j - 255) / 255 truncated toward zero, j in 0-510;
//                       entry 511 of a row is padding. Reach row c through
//                       MemImg_SignedScaleRow(c) and index it by d in -255..255.
struct MemImgTablesData {
  std::int32_t scale[256][256];
  std::int32_t signedScale[256][512];
};
extern MemImgTablesData MemImgTables;

// Fills MemImgTables. Returns 0.
int MemImg_BuildTables();
// Fills blendGraphFactors from a border and a range, each 0-255, with the
// weights of Graphics_BlendBorderWeight.
void MemImg_SetBlendGraphBorder(std::int32_t border, std::int32_t range);
int MemImg_SetDefaultFormat(std::int32_t format);
int MemImg_SetDrawArea(const MemImgRect* area);
// The parameter is clamped to 0-255: the drawing operations index table rows
// with it.
int MemImg_SetBlendMode(std::int32_t mode, std::int32_t param);
// Stores the tint 0x00RRGGBB; bits 24-31 are kept (they do not change what
// counts as no tint).
int MemImg_SetDrawBright(std::uint32_t tint);
// Clamps each channel to 0-255 and stores the packed tint.
int MemImg_SetDrawBrightRgb(std::int32_t red, std::int32_t green, std::int32_t blue);
// Returns the render state to all zero (tests).
void MemImg_ResetRenderState();

// Row c of the scale table.
inline const std::int32_t* MemImg_ScaleRow(std::int32_t c) { return MemImgTables.scale[c]; }
// Row c of the signed scale table, positioned at difference 0.
inline const std::int32_t* MemImg_SignedScaleRow(std::int32_t c) { return MemImgTables.signedScale[c] + 255; }

inline bool MemImg_TintIsOff(std::uint32_t tint) { return (tint & MEMIMG_NO_TINT) == MEMIMG_NO_TINT; }
inline std::uint32_t MemImg_TintRed(std::uint32_t tint) { return (tint >> 16) & 0xFF; }
inline std::uint32_t MemImg_TintGreen(std::uint32_t tint) { return (tint >> 8) & 0xFF; }
inline std::uint32_t MemImg_TintBlue(std::uint32_t tint) { return tint & 0xFF; }

// ---------------------------------------------------------------------------
// Pixel layouts
//
// Format 0 plain: one little-endian 16-bit word, red bits 11-15, green 5-10,
// blue 0-4. Format 0 with alpha: 4 bytes, bytes 0-1 the word, byte 2 alpha,
// byte 3 unused. Format 1: 4 bytes, blue, green, red, fourth byte (the alpha
// in an alpha image). Palette images: 1 byte, an index; palette entries are
// R5G6B5 words (format 0) or 32-bit X8R8G8B8 values (format 1).

constexpr std::uint32_t MEMIMG_RGB565_RED_MASK = 0xF800;
constexpr std::uint32_t MEMIMG_RGB565_GREEN_MASK = 0x07E0;
constexpr std::uint32_t MEMIMG_RGB565_BLUE_MASK = 0x001F;

inline std::uint32_t Rgb565Red(std::uint32_t word) { return (word >> 11) & 0x1F; }
inline std::uint32_t Rgb565Green(std::uint32_t word) { return (word >> 5) & 0x3F; }
inline std::uint32_t Rgb565Blue(std::uint32_t word) { return word & 0x1F; }
inline std::uint32_t Rgb565Pack(std::uint32_t r5, std::uint32_t g6, std::uint32_t b5) {
  return (r5 << 11) | (g6 << 5) | b5;
}
// The R5G6B5 word nearest below an 8-bit colour (each channel truncated).
inline std::uint32_t Rgb565FromRgb888(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
}

inline std::uint32_t Xrgb8888Red(std::uint32_t pixel) { return (pixel >> 16) & 0xFF; }
inline std::uint32_t Xrgb8888Green(std::uint32_t pixel) { return (pixel >> 8) & 0xFF; }
inline std::uint32_t Xrgb8888Blue(std::uint32_t pixel) { return pixel & 0xFF; }
inline std::uint32_t Xrgb8888Fourth(std::uint32_t pixel) { return pixel >> 24; }
inline std::uint32_t Xrgb8888Pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t fourth = 0) {
  return (fourth << 24) | (r << 16) | (g << 8) | b;
}

// The colour key of a plain 32-bit image looks at the colour bytes only.
// Its fourth byte carries no colour, and the writers of such pixels leave
// different values there (the converter and the screen's packing 255,
// palette entries and fills 0, an addition the carry out of red, a
// subtraction 0), so a key-coloured pixel must match however it was made.
constexpr std::uint32_t MEMIMG_KEY_BITS_32 = 0x00FFFFFFu;
inline bool MemImg_KeyIgnoresFourthByte(const MEMIMG_SHARED* shared) {
  return shared->format == MEMIMG_FORMAT_XRGB8888 && shared->hasPalette == 0 && shared->hasAlpha == 0;
}
// The value a source's pixels are compared with: the transparent colour,
// for a plain 32-bit image without its fourth byte.
inline std::uint32_t MemImg_KeyValue(const MEMIMG_SHARED* shared) {
  return MemImg_KeyIgnoresFourthByte(shared) ? shared->transparentColor & MEMIMG_KEY_BITS_32 : shared->transparentColor;
}

// Bytes per pixel of an image, from its flags (matches its colour
// description's pixel size).
inline std::int32_t MemImg_BytesPerPixel(const MEMIMG_SHARED* shared) {
  if (shared->format == MEMIMG_FORMAT_CHANNEL8) return 1;
  if (shared->format == MEMIMG_FORMAT_CHANNEL16) return 2;
  if (shared->hasPalette) return 1;
  if (shared->format == MEMIMG_FORMAT_XRGB8888) return 4;
  return shared->hasAlpha ? 4 : 2;
}

// Address of pixel (x, y) of a view; no bounds check.
inline std::uint8_t* MemImg_PixelAddress(const MEMIMG* image, std::int32_t x, std::int32_t y) {
  return image->pixels + static_cast<std::intptr_t>(y) * image->shared->pitch +
         static_cast<std::intptr_t>(x) * MemImg_BytesPerPixel(image->shared);
}

// Little-endian reads and writes of pixel-sized values at any alignment.
inline std::uint32_t MemImg_Load16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}
inline std::uint32_t MemImg_Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void MemImg_Store16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void MemImg_Store32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The rectangle clip used by the software renderer: an inverted rectangle
// becomes empty, then each edge is clamped into the clip rectangle. Left ==
// right or top == bottom afterwards means nothing is left.
void MemImg_ClipRect(MemImgRect* rect, const MemImgRect& clip);

}  // namespace GameLib
