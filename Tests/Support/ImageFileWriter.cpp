/*
 * Builds PNG, BMP, TGA and TIFF files in memory from plain descriptions, so tests can feed
 * decoders exact layouts. Each builder first turns pixels into the order and packing the format
 * stores, then writes headers whose sizes and offsets derive from those bytes. PNG goes through
 * row filtering, zlib and checksummed chunks; TIFF may also use zlib, one stream per strip. Most
 * description values are written as given, without validation, so consistent sizes and rows are up
 * to the caller.
 */
#include "Support/ImageFileWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

void PutBe32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void PutLe16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The low half goes first: 0x12345678 is written as 78 56 34 12.
void PutLe32(Bytes& out, std::uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

// One zlib stream (header, deflate data, Adler-32) of the bytes.
Bytes ZlibCompress(const Bytes& raw) {
  // compressBound gives the worst-case size for the buffer. compress then overwrites packedSize
  // with the real length, and the resize below drops the unused tail.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packedSize);
  if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  packed.resize(packedSize);
  return packed;
}

// Picks the neighbour closest to a + b - c. With a = 10, b = 20, c = 12 the estimate is 18, the
// distances are 8, 2 and 6, and b wins. Ties go to a, then b, then c; a decoder repeats this
// choice, so the order must not change.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

// ---- PNG ----------------------------------------------------------------------------------

Bytes PngPackRow(const std::vector<int>& samples, int depth) {
  Bytes out;
  if (depth == 16) {
    for (int s : samples) {
      out.push_back(static_cast<std::uint8_t>(s >> 8));
      out.push_back(static_cast<std::uint8_t>(s));
    }
    return out;
  }
  if (depth == 8) {
    for (int s : samples) out.push_back(static_cast<std::uint8_t>(s));
    return out;
  }
  // Samples below eight bits fill each byte from the top. At depth 2 the samples 1, 2, 3 give 01
  // 10 11 00, or 0x6C. Higher bits of a sample are masked off so they cannot spill into its
  // neighbours.
  int used = 0;
  std::uint8_t byte = 0;
  for (int s : samples) {
    byte = static_cast<std::uint8_t>(byte | ((s & ((1 << depth) - 1)) << (8 - depth - used)));
    used += depth;
    if (used == 8) {
      out.push_back(byte);
      byte = 0;
      used = 0;
    }
  }
  // A row that ends inside a byte still emits it, with the unused low bits zero.
  if (used != 0) out.push_back(byte);
  return out;
}

// Predicts from unfiltered bytes, as a decoder has them after restoring each row. Neighbours
// beyond the left edge or above the first row count as 0. An empty `previous` marks a first row;
// otherwise it must be at least as long as `row`. Types outside 1 to 4 leave the bytes unchanged.
Bytes PngFilterRow(int type, const Bytes& row, const Bytes& previous, int bpp) {
  Bytes out(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int left = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
    const int up = previous.empty() ? 0 : previous[i];
    const int upLeft = previous.empty() || i < static_cast<std::size_t>(bpp) ? 0 : previous[i - bpp];
    int predictor = 0;
    switch (type) {
      case 1:
        predictor = left;
        break;
      case 2:
        predictor = up;
        break;
      case 3:
        predictor = (left + up) / 2;
        break;
      case 4:
        predictor = Paeth(left, up, upLeft);
        break;
      default:
        break;
    }
    // The difference wraps modulo 256: 5 minus a predictor of 10 is stored as 251, and a decoder
    // adding 10 gets back to 5.
    out[i] = static_cast<std::uint8_t>(row[i] - predictor);
  }
  return out;
}

Bytes PngChunk(const std::string& type, const Bytes& data) {
  Bytes out;
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The checksum covers the type and the data but not the length. Exactly four type bytes are
  // read, so the name must have four characters.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), 4);
  // An empty vector may hand out a null pointer, for which crc32 returns its start value and would
  // lose the type's checksum. IEND takes this path.
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  PutBe32(out, static_cast<std::uint32_t>(crc));
  return out;
}

int PngBitsPerPixel(int colorType, int depth) {
  // Colour types 0 and 3 fall through to one sample. Type 6 at depth 16 gives 4 x 16 = 64 bits.
  const int samples = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
  return samples * depth;
}

Bytes PngScanlines(const PngSpec& layout) {
  const int bits = PngBitsPerPixel(layout.colorType, layout.depth);
  // Filters work on bytes, so pixels smaller than a byte use a distance of 1.
  const int bpp = bits < 8 ? 1 : bits / 8;
  // The filter list repeats down the rows: two filters alternate. Row numbers restart in each
  // interlace pass, so the cycle restarts too.
  auto filterOf = [&](std::size_t i) { return layout.filters.empty() ? 0 : layout.filters[i % layout.filters.size()]; };
  Bytes out;
  auto emitRows = [&](const std::vector<Bytes>& rows) {
    // Local to each call, so every interlace pass begins without a row above it.
    Bytes previous;
    for (std::size_t y = 0; y < rows.size(); ++y) {
      const int f = filterOf(y);
      out.push_back(static_cast<std::uint8_t>(f));
      const Bytes filtered = PngFilterRow(f, rows[y], previous, bpp);
      out.insert(out.end(), filtered.begin(), filtered.end());
      // Keeps the unfiltered row, since the next one is predicted from original values.
      previous = rows[y];
    }
  };
  if (layout.interlace == 0) {
    emitRows(layout.rows);
    return out;
  }
  // The passes below copy pixels as byte ranges, which cannot address a pixel inside a byte.
  if (bits < 8) throw std::invalid_argument("the writer interlaces only whole-byte pixels");
  // Each pass is first x, first y, x step, y step, in the Adam7 order that PNG prescribes.
  static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  for (const auto& p : kPasses) {
    std::vector<Bytes> passRows;
    for (std::uint32_t y = p[1]; y < layout.height; y += p[3]) {
      Bytes row;
      for (std::uint32_t x = p[0]; x < layout.width; x += p[2]) {
        row.insert(row.end(), layout.rows[y].begin() + x * bpp, layout.rows[y].begin() + (x + 1) * bpp);
      }
      // A pass without columns must not produce even a filter byte. An image 3 pixels wide has
      // none in the second pass, which starts at x = 4.
      if (!row.empty()) passRows.push_back(row);
    }
    emitRows(passRows);
  }
  return out;
}

Bytes BuildPng(const PngSpec& layout) {
  Bytes out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBe32(ihdr, layout.width);
  PutBe32(ihdr, layout.height);
  ihdr.push_back(static_cast<std::uint8_t>(layout.depth));
  ihdr.push_back(static_cast<std::uint8_t>(layout.colorType));
  // Compression method and filter method; PNG defines only 0 for both.
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(static_cast<std::uint8_t>(layout.interlace));
  auto append = [&out](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
  append(PngChunk("IHDR", ihdr));
  // The palette has to precede tRNS, and both must come before the image data.
  if (!layout.palette.empty()) append(PngChunk("PLTE", layout.palette));
  if (layout.trns) append(PngChunk("tRNS", *layout.trns));
  for (const Bytes& chunk : layout.extraChunksBeforeIdat) append(chunk);

  Bytes packed = ZlibCompress(PngScanlines(layout));
  // The edit happens before chunking, so chunk checksums match the edited bytes and a decoder
  // meets the change in the zlib stream itself.
  if (layout.editZlib != nullptr) packed = layout.editZlib(packed);
  const std::size_t step = layout.idatSplit == 0 ? packed.size() : layout.idatSplit;
  std::size_t at = 0;
  // With 25 packed bytes and a split of 10 the chunks hold 10, 10 and 5 bytes. The test comes last
  // so that an emptied stream still yields one empty IDAT.
  do {
    const std::size_t n = std::min(step, packed.size() - at);
    append(PngChunk("IDAT", Bytes(packed.begin() + at, packed.begin() + at + n)));
    at += n;
  } while (at < packed.size());
  if (layout.writeIend) append(PngChunk("IEND", {}));
  return out;
}

namespace {

// An 8-bit PNG of colour type 2 (red, green, blue) or 6 (and alpha) whose
// pixel (x, y) is 0xAARRGGBB, the alpha byte written for type 6 only.
Bytes BuildTrueColourPng(int width, int height, int colorType, const std::function<std::uint32_t(int, int)>& color) {
  // Depth, filters and interlacing stay at the defaults of PngSpec.
  PngSpec png;
  png.width = static_cast<std::uint32_t>(width);
  png.height = static_cast<std::uint32_t>(height);
  png.colorType = colorType;
  for (int y = 0; y < height; ++y) {
    Bytes row;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = color(x, y);
      row.insert(row.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                             static_cast<std::uint8_t>(c)});
      if (colorType == 6) row.push_back(static_cast<std::uint8_t>(c >> 24));
    }
    png.rows.push_back(row);
  }
  return BuildPng(png);
}

}  // namespace

Bytes BuildRgbPng(int width, int height, const std::function<std::uint32_t(int, int)>& color) {
  return BuildTrueColourPng(width, height, 2, color);
}

Bytes BuildRgbaPng(int width, int height, const std::function<std::uint32_t(int, int)>& color) {
  return BuildTrueColourPng(width, height, 6, color);
}

// ---- BMP ----------------------------------------------------------------------------------

Bytes BuildBmp(const BmpSpec& layout) {
  Bytes pixels;
  // Compression 0 and 3 store plain rows; for other values the caller supplies the encoded pixel
  // data in full.
  if (layout.compression != 0 && layout.compression != 3) {
    pixels = layout.data;
  } else {
    const int n = static_cast<int>(layout.rows.size());
    for (int i = 0; i < n; ++i) {
      // A positive height means the bottom row is stored first, a negative one top row first. The
      // rows of the description are top row first either way.
      const Bytes& row = layout.rows[layout.height > 0 ? n - 1 - i : i];
      pixels.insert(pixels.end(), row.begin(), row.end());
      // BMP rows end on a four-byte boundary: a 5-byte row gets three zero bytes.
      for (std::size_t pad = row.size(); pad % 4 != 0; ++pad) pixels.push_back(0);
    }
  }
  const std::uint32_t masksEnd = 40 + static_cast<std::uint32_t>(layout.masks.size() * 4);
  // Masks start 40 bytes into the header. After a 40-byte header three of them end at 52, which
  // moves the palette back, while in a 108-byte header they lie inside it and the end stays at
  // 108.
  const std::uint32_t headerEnd = std::max(masksEnd, layout.headerSize);
  const std::uint32_t offBits = 14 + headerEnd + static_cast<std::uint32_t>(layout.palette.size());
  Bytes out = {'B', 'M'};
  PutLe32(out, offBits + static_cast<std::uint32_t>(pixels.size()));
  PutLe32(out, 0);
  PutLe32(out, offBits);
  PutLe32(out, layout.headerSize);
  PutLe32(out, static_cast<std::uint32_t>(layout.width));
  PutLe32(out, static_cast<std::uint32_t>(layout.height));
  PutLe16(out, 1);
  PutLe16(out, static_cast<std::uint32_t>(layout.bitCount));
  PutLe32(out, layout.compression);
  PutLe32(out, static_cast<std::uint32_t>(pixels.size()));
  PutLe32(out, 2835);
  PutLe32(out, 2835);
  PutLe32(out, 0);
  PutLe32(out, 0);
  for (std::uint32_t m : layout.masks) PutLe32(out, m);
  // Fills the rest of a longer header with zeros, so the palette and pixels land where offBits
  // says.
  out.resize(14 + headerEnd, 0);
  out.insert(out.end(), layout.palette.begin(), layout.palette.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// ---- TGA ----------------------------------------------------------------------------------

Bytes TgaRunLength(const Bytes& values, int bytes) {
  const std::size_t count = values.size() / bytes;
  auto same = [&](std::size_t a, std::size_t b) {
    return std::equal(values.begin() + a * bytes, values.begin() + (a + 1) * bytes, values.begin() + b * bytes);
  };
  Bytes out;
  std::size_t i = 0;
  while (i < count) {
    // A packet stores its length minus one in seven bits, hence the limit of 128. The one-byte
    // values A A A B C become 82 A, then 01 B C.
    std::size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), values.begin() + i * bytes, values.begin() + (i + 1) * bytes);
      i += run;
      continue;
    }
    // The literal packet grows until the next two values are equal, leaving that pair to begin a
    // run packet.
    std::size_t raw = 1;
    while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1))) ++raw;
    out.push_back(static_cast<std::uint8_t>(raw - 1));
    out.insert(out.end(), values.begin() + i * bytes, values.begin() + (i + raw) * bytes);
    i += raw;
  }
  return out;
}

Bytes BuildTga(const TgaSpec& layout) {
  const bool mapped = layout.type == 1 || layout.type == 9;
  const int bytes = mapped ? 1 : layout.pixelDepth / 8;
  // Values in file order.
  Bytes ordered;
  // Descriptor bit 0x20 means rows run from the top, and bit 0x10 that columns run from the right.
  // The values are given top-left first and reordered here to match.
  const bool bottomUp = (layout.descriptor & 0x20) == 0;
  const bool rightToLeft = (layout.descriptor & 0x10) != 0;
  for (int r = 0; r < layout.height; ++r) {
    const int y = bottomUp ? layout.height - 1 - r : r;
    for (int c = 0; c < layout.width; ++c) {
      const int x = rightToLeft ? layout.width - 1 - c : c;
      const std::size_t at = (static_cast<std::size_t>(y) * layout.width + x) * bytes;
      // Pixels beyond the supplied values are left out, so a short list makes a file with less
      // image data than its header declares.
      if (at + bytes <= layout.values.size()) {
        ordered.insert(ordered.end(), layout.values.begin() + at, layout.values.begin() + at + bytes);
      }
    }
  }
  Bytes out;
  out.push_back(static_cast<std::uint8_t>(layout.imageId.size()));
  out.push_back(static_cast<std::uint8_t>(layout.colorMapType));
  out.push_back(static_cast<std::uint8_t>(layout.type));
  PutLe16(out, static_cast<std::uint32_t>(layout.firstEntry));
  PutLe16(out, static_cast<std::uint32_t>(layout.colorMapLength));
  out.push_back(static_cast<std::uint8_t>(layout.entryBits));
  PutLe16(out, layout.xOrigin);
  PutLe16(out, layout.yOrigin);
  PutLe16(out, static_cast<std::uint32_t>(layout.width));
  PutLe16(out, static_cast<std::uint32_t>(layout.height));
  out.push_back(static_cast<std::uint8_t>(mapped ? 8 : layout.pixelDepth));
  out.push_back(static_cast<std::uint8_t>(layout.descriptor));
  out.insert(out.end(), layout.imageId.begin(), layout.imageId.end());
  out.insert(out.end(), layout.colorMap.begin(), layout.colorMap.end());
  if (layout.type == 9 || layout.type == 10) {
    // Packing sees one continuous sequence, so a packet may cross from one row into the next.
    const Bytes packed = TgaRunLength(ordered, bytes);
    out.insert(out.end(), packed.begin(), packed.end());
  } else {
    out.insert(out.end(), ordered.begin(), ordered.end());
  }
  if (layout.footer) {
    // The footer is two zero offsets and 18 signature bytes, counting the terminating zero: 26 in
    // all.
    PutLe32(out, 0);
    PutLe32(out, 0);
    const char signature[18] = "TRUEVISION-XFILE.";
    out.insert(out.end(), signature, signature + 18);
  }
  return out;
}

// ---- TIFF ---------------------------------------------------------------------------------

Bytes BuildTiff(const TiffSpec& layout) {
  const bool be = layout.bigEndian;
  auto put16 = [be](Bytes& out, std::uint32_t v) {
    if (be) {
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
    } else {
      PutLe16(out, v);
    }
  };
  auto put32 = [be](Bytes& out, std::uint32_t v) {
    if (be) {
      PutBe32(out, v);
    } else {
      PutLe32(out, v);
    }
  };
  // Rounds up, so 10 rows at 4 per strip make 3 strips, the last with 2 rows. rowsPerStrip must
  // not be zero.
  const int strips = (layout.height + layout.rowsPerStrip - 1) / layout.rowsPerStrip;
  const std::uint32_t rowBytes = static_cast<std::uint32_t>(layout.width * layout.samples);

  Bytes out;
  out.push_back(be ? 'M' : 'I');
  out.push_back(be ? 'M' : 'I');
  put16(out, 42);
  put32(out, 0);  // IFD offset, patched below
  const std::uint32_t pixelStart = 8;
  // Each strip as stored: its rows as they are, or one zlib stream of them.
  std::vector<std::uint32_t> stripAt, stripBytes;
  for (int s = 0; s < strips; ++s) {
    const int rows = std::min(layout.rowsPerStrip, layout.height - s * layout.rowsPerStrip);
    const auto first = layout.pixels.begin() + static_cast<std::ptrdiff_t>(s) * layout.rowsPerStrip * rowBytes;
    const Bytes raw(first, first + static_cast<std::ptrdiff_t>(rows) * rowBytes);
    const Bytes stored = layout.compression == 8 ? ZlibCompress(raw) : raw;
    // Offsets are noted as the strips are written, since compressed strips differ in length.
    stripAt.push_back(static_cast<std::uint32_t>(out.size()));
    stripBytes.push_back(static_cast<std::uint32_t>(stored.size()));
    out.insert(out.end(), stored.begin(), stored.end());
  }
  // An entry's value field has four bytes, too few for three or four shorts, so these are stored
  // apart and the entry holds their offset.
  const std::uint32_t bitsAt = static_cast<std::uint32_t>(out.size());
  for (int i = 0; i < layout.samples; ++i) put16(out, 8);
  const std::uint32_t offsetsAt = static_cast<std::uint32_t>(out.size());
  for (const std::uint32_t at : stripAt) put32(out, at);
  const std::uint32_t countsAt = static_cast<std::uint32_t>(out.size());
  for (const std::uint32_t bytes : stripBytes) put32(out, bytes);
  // TIFF wants the directory on an even offset, and compressed strips can end on an odd one.
  if (out.size() % 2 != 0) out.push_back(0);
  const std::uint32_t ifdAt = static_cast<std::uint32_t>(out.size());

  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  // TIFF requires ascending tags, so tag 338 may be appended at the end below. With a single
  // strip, its offset and byte count fit in the value field itself; otherwise the field points to
  // the arrays above.
  std::vector<Entry> entries = {
      {256, 4, 1, static_cast<std::uint32_t>(layout.width)},
      {257, 4, 1, static_cast<std::uint32_t>(layout.height)},
      {258, 3, static_cast<std::uint32_t>(layout.samples), bitsAt},
      {259, 3, 1, static_cast<std::uint32_t>(layout.compression)},
      {262, 3, 1, 2},
      {273, 4, static_cast<std::uint32_t>(strips), strips == 1 ? pixelStart : offsetsAt},
      {277, 3, 1, static_cast<std::uint32_t>(layout.samples)},
      {278, 4, 1, static_cast<std::uint32_t>(layout.rowsPerStrip)},
      {279, 4, static_cast<std::uint32_t>(strips), strips == 1 ? stripBytes[0] : countsAt},
      {284, 3, 1, 1},
  };
  if (layout.samples == 4) entries.push_back({338, 3, 1, 1});
  put16(out, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(out, e.tag);
    put16(out, e.type);
    put32(out, e.count);
    // This matters in big-endian files, where 32 bits would put 8 as 00 00 00 08 instead of 00 08
    // 00 00.
    if (e.type == 3 && e.count == 1) {
      // A short value sits in the first two bytes of the value field.
      put16(out, e.value);
      put16(out, 0);
    } else {
      put32(out, e.value);
    }
  }
  // A zero offset to the next directory ends the chain.
  put32(out, 0);
  // Going through put32 keeps the patched directory offset in the file's byte order.
  Bytes patch;
  put32(patch, ifdAt);
  std::copy(patch.begin(), patch.end(), out.begin() + 4);
  return out;
}

}  // namespace testsupport
