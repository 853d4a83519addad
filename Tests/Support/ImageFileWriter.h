// Builds image files byte by byte for the image loader tests, from the file
// formats' own descriptions and independently of the library's readers:
// PNG (chunks with their CRC, the five row filters, Adam7 interlacing, zlib
// data made with zlib's compress), BMP (both row orders, palettes, bit-field
// masks, run-length data as given), TGA (colour-mapped and true colour, raw
// or run-length, the four orientations, with or without the footer) and a
// strip TIFF, plain or Deflate.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// ---- PNG ----------------------------------------------------------------------------------

// Packs sample values of one row the way PNG stores them: depths below 8
// fill each byte from its high bits down, 16-bit samples are big-endian.
Bytes PngPackRow(const std::vector<int>& samples, int depth);

// Filters one row with PNG filter `type`: 0 keeps the bytes, 1 subtracts the
// byte to the left, 2 the byte above, 3 the mean of both, 4 the Paeth
// predictor. `previous` is the unfiltered row above (empty for the first
// row); `bpp` is the distance to the left byte (bytes per pixel, at least 1).
Bytes PngFilterRow(int type, const Bytes& row, const Bytes& previous, int bpp);

// One chunk: big-endian length, type, data, CRC-32 of type and data.
Bytes PngChunk(const std::string& type, const Bytes& data);

struct PngSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int depth = 8;
  int colorType = 0;
  int interlace = 0;  // 1: Adam7
  // Unfiltered rows of the whole image (packed as by PngPackRow).
  std::vector<Bytes> rows;
  // Filter per row, repeated cyclically; empty means None everywhere. For
  // interlaced images the same cycle runs over the rows of each pass.
  std::vector<int> filters;
  Bytes palette;               // PLTE data (red, green, blue triples); empty = no PLTE
  std::optional<Bytes> trns;   // tRNS data
  std::size_t idatSplit = 0;   // non-zero: IDAT chunks of at most this many bytes
  // Changes the zlib data before it is split into chunks (wrong sizes, cut
  // streams, trailing bytes).
  Bytes (*editZlib)(const Bytes&) = nullptr;
  // Chunks written before IHDR's successors, e.g. a second PLTE or IHDR.
  std::vector<Bytes> extraChunksBeforeIdat;
  bool writeIend = true;
};

// Bits per pixel of a colour type and depth.
int PngBitsPerPixel(int colorType, int depth);
// The filtered (and, when asked, interlaced) scanline data before zlib.
Bytes PngScanlines(const PngSpec& spec);
Bytes BuildPng(const PngSpec& spec);
// An 8-bit RGB PNG whose pixel (x, y) has the colour 0xRRGGBB given.
Bytes BuildRgbPng(int width, int height, const std::function<std::uint32_t(int, int)>& color);
// An 8-bit RGBA PNG whose pixel (x, y) has the colour 0xAARRGGBB given.
Bytes BuildRgbaPng(int width, int height, const std::function<std::uint32_t(int, int)>& color);

// ---- BMP ----------------------------------------------------------------------------------

struct BmpSpec {
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: top-down rows
  int bitCount = 24;
  std::uint32_t compression = 0;
  Bytes palette;                    // 4 bytes per entry: blue, green, red, 0
  std::vector<std::uint32_t> masks;  // bit fields: red, green, blue
  // Uncompressed (compression 0 and 3): the rows top to bottom, each the
  // packed pixel bytes without padding; the writer pads to 4 bytes and
  // orders them by the sign of the height. Any other compression: `data` is
  // written as it stands.
  std::vector<Bytes> rows;
  Bytes data;
  // The information header's size field. The later header versions keep
  // the first 40 bytes and the three masks where the 40-byte one has them,
  // and add fields after: a larger size is padded with zero bytes after
  // the masks (the palette follows the whole header).
  std::uint32_t headerSize = 40;
};

Bytes BuildBmp(const BmpSpec& spec);

// ---- TGA ----------------------------------------------------------------------------------

struct TgaSpec {
  int type = 2;  // 1, 2, 9, 10 (others for refusal tests)
  int width = 1;
  int height = 1;
  int pixelDepth = 24;  // true colour bits; colour-mapped images store 8-bit indexes
  int descriptor = 0x20;  // bit 5 set: top row first; bit 4 set: right to left
  Bytes imageId;
  int colorMapType = 0;
  int firstEntry = 0;
  int entryBits = 0;
  Bytes colorMap;  // entries as stored
  int colorMapLength = 0;
  std::uint16_t xOrigin = 0;
  std::uint16_t yOrigin = 0;
  // The pixel values (index bytes or pixels of pixelDepth / 8 bytes), top
  // row first, left to right; the writer stores them in the order the
  // descriptor names and run-length encodes them for types 9 and 10.
  Bytes values;
  bool footer = false;
};

Bytes BuildTga(const TgaSpec& spec);
// Run-length packets of `bytes`-byte values: runs of equal values become
// repeat packets, the rest raw packets, at most 128 values each.
Bytes TgaRunLength(const Bytes& values, int bytes);

// ---- TIFF ---------------------------------------------------------------------------------

struct TiffSpec {
  bool bigEndian = false;
  int width = 1;
  int height = 1;
  int samples = 3;  // 3: RGB; 4: RGB with associated alpha
  int rowsPerStrip = 1;
  int compression = 1;  // 1: none; 8: each strip one zlib stream (Deflate)
  Bytes pixels;         // 8-bit samples, rows top to bottom
};

Bytes BuildTiff(const TiffSpec& spec);

}  // namespace testsupport
