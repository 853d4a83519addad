// The library's own PNG decoder. It reads a PNG file that lies whole in a
// memory stream: one walk over the chunks for the header, palette and
// transparency, one inflate of all image data into a buffer of filtered rows,
// then one pass per row that undoes the row filter while it writes the
// output format. Anything it does not handle (interlaced images, damaged
// files, unusual header combinations) it declines, and the libpng loader that
// comes next in the loader order reads the same bytes.
//
// For 8- and 16-bit samples the filters are undone straight into the output
// pixels: every filter works byte by byte at a distance of one whole pixel,
// so the bytes of one sample position depend only on bytes of the same
// position in the pixel to the left and in the row above. The previous output
// row therefore holds exactly the reconstructed bytes the filters need, and
// of a 16-bit sample only the high byte, the one that is kept, has to be
// reconstructed at all.
#include <zlib.h>

#include <cstring>

#include "DxBaseImageLoad.h"
#include "DxBaseImageLoadInternal.h"
#include "DxMemory.h"

namespace GameLib {

using namespace ImageLoadDetail;

namespace {

constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

constexpr std::uint32_t ChunkType(char a, char b, char c, char d) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 8) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(d));
}

constexpr std::uint32_t kIHDR = ChunkType('I', 'H', 'D', 'R');
constexpr std::uint32_t kPLTE = ChunkType('P', 'L', 'T', 'E');
constexpr std::uint32_t kTRNS = ChunkType('t', 'R', 'N', 'S');
constexpr std::uint32_t kIDAT = ChunkType('I', 'D', 'A', 'T');
constexpr std::uint32_t kIEND = ChunkType('I', 'E', 'N', 'D');

// One chunk: its type and where its data lies in the file.
struct Chunk {
  std::uint32_t type;
  std::uint32_t dataPos;
  std::uint32_t length;
};

// Walks the chunks from the signature on. Calls `visit` for each chunk until
// it returns false or IEND is met. Returns false when a chunk runs past the
// end of the file, or when the file ends without IEND.
template <class Visit>
bool WalkChunks(const std::uint8_t* data, std::uint32_t size, Visit visit) {
  std::uint64_t pos = 8;
  for (;;) {
    if (pos + 8 > size) return false;
    const std::uint32_t length = Be32(data + pos);
    const std::uint32_t type = Be32(data + pos + 4);
    // The whole chunk must lie inside the file; its CRC is not checked.
    if (pos + 12 + static_cast<std::uint64_t>(length) > size) return false;
    const Chunk chunk{type, static_cast<std::uint32_t>(pos + 8), length};
    if (type == kIEND) return true;
    if (!visit(chunk)) return true;
    pos += 12 + static_cast<std::uint64_t>(length);
  }
}

// ---- Row reconstruction for 8- and 16-bit samples --------------------------------------

enum class Layout { Gray8, GrayKey, GrayAlpha, Rgb, RgbKey, Rgba };

// For each layout: samples per pixel, output bytes per pixel, and where each
// sample goes in the output pixel.
template <Layout L>
struct LayoutTraits;
template <>
struct LayoutTraits<Layout::Gray8> {
  static constexpr int kChannels = 1, kOut = 1;
  static constexpr int kMap[4] = {0};
};
template <>
struct LayoutTraits<Layout::GrayKey> {
  static constexpr int kChannels = 1, kOut = 4;
  static constexpr int kMap[4] = {0};
};
template <>
struct LayoutTraits<Layout::GrayAlpha> {
  static constexpr int kChannels = 2, kOut = 4;
  static constexpr int kMap[4] = {0, 3};
};
template <>
struct LayoutTraits<Layout::Rgb> {
  static constexpr int kChannels = 3, kOut = 3;
  static constexpr int kMap[4] = {2, 1, 0};
};
template <>
struct LayoutTraits<Layout::RgbKey> {
  static constexpr int kChannels = 3, kOut = 4;
  static constexpr int kMap[4] = {2, 1, 0};
};
template <>
struct LayoutTraits<Layout::Rgba> {
  static constexpr int kChannels = 4, kOut = 4;
  static constexpr int kMap[4] = {2, 1, 0, 3};
};

inline std::uint8_t PaethPredict(int left, int above, int upperLeft) {
  const int p = left + above - upperLeft;
  const int pa = p > left ? p - left : left - p;
  const int pb = p > above ? p - above : above - p;
  const int pc = p > upperLeft ? p - upperLeft : upperLeft - p;
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(left);
  if (pb <= pc) return static_cast<std::uint8_t>(above);
  return static_cast<std::uint8_t>(upperLeft);
}

// Filter codes used internally: the five of the format, and for the first
// row (whose row above counts as zeros) Average with only the left byte.
enum : int { kFilterNone = 0, kFilterSub, kFilterUp, kFilterAverage, kFilterPaeth, kFilterAverageLeftOnly };

// The filter to apply: unknown types count as None; on the first row Up is
// None, Paeth is Sub and Average uses the left byte alone.
inline int EffectiveFilter(int type, bool firstRow) {
  if (type > kFilterPaeth) return kFilterNone;
  if (!firstRow) return type;
  switch (type) {
    case kFilterUp:
      return kFilterNone;
    case kFilterPaeth:
      return kFilterSub;
    case kFilterAverage:
      return kFilterAverageLeftOnly;
    default:
      return type;
  }
}

// The bytes of an output pixel that are not samples: grey copied to green
// and red, the key decided as alpha.
template <Layout L>
inline void FinishPixel(std::uint8_t* o, const std::uint8_t* key) {
  if constexpr (L == Layout::GrayKey) {
    o[1] = o[0];
    o[2] = o[0];
    o[3] = o[0] == key[0] ? 0 : 255;
  } else if constexpr (L == Layout::GrayAlpha) {
    o[1] = o[0];
    o[2] = o[0];
  } else if constexpr (L == Layout::RgbKey) {
    o[3] = (o[2] == key[0] && o[1] == key[1] && o[0] == key[2]) ? 0 : 255;
  }
}

// Undoes one row's filter into the output row. `in` is the row's sample
// bytes (after the filter byte); kSampleBytes is 1 or 2 (only the high byte
// of a 16-bit sample is used). `prev` is the previous output row (unused for
// the first row).
template <Layout L, int kSampleBytes, int kFilter>
void ReconstructRow(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev, int width,
                    const std::uint8_t* key) {
  using T = LayoutTraits<L>;
  constexpr int kInPixel = T::kChannels * kSampleBytes;
  // The reconstructed bytes of the pixel to the left and of the one above
  // it stay in registers from one pixel to the next; both start as zeros.
  int left[T::kChannels] = {};
  int upperLeft[T::kChannels] = {};
  for (int x = 0; x < width; ++x) {
    const std::uint8_t* i = in + static_cast<std::size_t>(x) * kInPixel;
    std::uint8_t* o = out + static_cast<std::size_t>(x) * T::kOut;
    for (int c = 0; c < T::kChannels; ++c) {
      const int m = T::kMap[c];
      const int raw = i[c * kSampleBytes];
      int v;
      if constexpr (kFilter == kFilterNone) {
        v = raw;
      } else if constexpr (kFilter == kFilterSub) {
        v = raw + left[c];
      } else if constexpr (kFilter == kFilterUp) {
        v = raw + prev[static_cast<std::size_t>(x) * T::kOut + m];
      } else if constexpr (kFilter == kFilterAverage) {
        v = raw + ((left[c] + prev[static_cast<std::size_t>(x) * T::kOut + m]) >> 1);
      } else if constexpr (kFilter == kFilterPaeth) {
        const int above = prev[static_cast<std::size_t>(x) * T::kOut + m];
        v = raw + PaethPredict(left[c], above, upperLeft[c]);
        upperLeft[c] = above;
      } else {
        v = raw + (left[c] >> 1);
      }
      left[c] = v & 0xFF;
      o[m] = static_cast<std::uint8_t>(v);
    }
    FinishPixel<L>(o, key);
  }
}

template <Layout L, int kSampleBytes>
void DecodeRows(const std::uint8_t* filtered, std::size_t rowBytes, std::uint8_t* pixels, std::size_t pitch,
                int width, int height, const std::uint8_t* key) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = filtered + static_cast<std::size_t>(y) * (rowBytes + 1);
    std::uint8_t* out = pixels + static_cast<std::size_t>(y) * pitch;
    const std::uint8_t* prev = y > 0 ? out - pitch : nullptr;
    switch (EffectiveFilter(row[0], y == 0)) {
      case kFilterNone:
        ReconstructRow<L, kSampleBytes, kFilterNone>(row + 1, out, prev, width, key);
        break;
      case kFilterSub:
        ReconstructRow<L, kSampleBytes, kFilterSub>(row + 1, out, prev, width, key);
        break;
      case kFilterUp:
        ReconstructRow<L, kSampleBytes, kFilterUp>(row + 1, out, prev, width, key);
        break;
      case kFilterAverage:
        ReconstructRow<L, kSampleBytes, kFilterAverage>(row + 1, out, prev, width, key);
        break;
      case kFilterPaeth:
        ReconstructRow<L, kSampleBytes, kFilterPaeth>(row + 1, out, prev, width, key);
        break;
      default:
        ReconstructRow<L, kSampleBytes, kFilterAverageLeftOnly>(row + 1, out, prev, width, key);
        break;
    }
  }
}

template <Layout L>
void DecodeRowsByDepth(int depth, const std::uint8_t* filtered, std::size_t rowBytes, std::uint8_t* pixels,
                       std::size_t pitch, int width, int height, const std::uint8_t* key) {
  if (depth == 16) {
    DecodeRows<L, 2>(filtered, rowBytes, pixels, pitch, width, height, key);
  } else {
    DecodeRows<L, 1>(filtered, rowBytes, pixels, pitch, width, height, key);
  }
}

// ---- Rows of 1, 2 and 4 bits ---------------------------------------------------------------

// Undoes the filters in place with a left distance of one byte.
void UnfilterPackedRows(std::uint8_t* filtered, std::size_t rowBytes, int height) {
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = filtered + static_cast<std::size_t>(y) * (rowBytes + 1);
    std::uint8_t* cur = row + 1;
    const std::uint8_t* prev = y > 0 ? row - rowBytes : nullptr;
    switch (EffectiveFilter(row[0], y == 0)) {
      case kFilterSub:
        for (std::size_t i = 1; i < rowBytes; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + cur[i - 1]);
        break;
      case kFilterUp:
        for (std::size_t i = 0; i < rowBytes; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
        break;
      case kFilterAverage:
        for (std::size_t i = 0; i < rowBytes; ++i) {
          const int left = i > 0 ? cur[i - 1] : 0;
          cur[i] = static_cast<std::uint8_t>(cur[i] + ((left + prev[i]) >> 1));
        }
        break;
      case kFilterPaeth:
        for (std::size_t i = 0; i < rowBytes; ++i) {
          const int left = i > 0 ? cur[i - 1] : 0;
          const int upperLeft = i > 0 ? prev[i - 1] : 0;
          cur[i] = static_cast<std::uint8_t>(cur[i] + PaethPredict(left, prev[i], upperLeft));
        }
        break;
      case kFilterAverageLeftOnly:
        for (std::size_t i = 1; i < rowBytes; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + (cur[i - 1] >> 1));
        break;
      default:
        break;
    }
  }
}

enum class PackedKind { Index, Gray, GrayKey };

// Unpacks each byte from its high bits down, one output pixel per sample.
void UnpackRows(PackedKind kind, int depth, const std::uint8_t* filtered, std::size_t rowBytes,
                std::uint8_t* pixels, std::size_t pitch, int width, int height, int key) {
  const int perByte = 8 / depth;
  const int mask = (1 << depth) - 1;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = filtered + static_cast<std::size_t>(y) * (rowBytes + 1) + 1;
    std::uint8_t* out = pixels + static_cast<std::size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      const int shift = 8 - depth * (x % perByte + 1);
      const int sample = (in[x / perByte] >> shift) & mask;
      if (kind == PackedKind::Index) {
        out[x] = static_cast<std::uint8_t>(sample);
        continue;
      }
      const std::uint8_t level = ExpandGray(sample, depth);
      if (kind == PackedKind::Gray) {
        out[x] = level;
      } else {
        std::uint8_t* o = out + static_cast<std::size_t>(x) * 4;
        o[0] = o[1] = o[2] = level;
        o[3] = sample == key ? 0 : 255;
      }
    }
  }
}

// Inflates every IDAT chunk into `out`, which must be filled exactly.
bool InflateImageData(const std::uint8_t* data, std::uint32_t size, std::uint8_t* out, std::size_t outBytes) {
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(outBytes);
  int last = Z_OK;
  bool failed = false;
  WalkChunks(data, size, [&](const Chunk& chunk) {
    if (chunk.type != kIDAT || chunk.length == 0) return true;
    zs.next_in = const_cast<Bytef*>(data + chunk.dataPos);
    zs.avail_in = chunk.length;
    last = inflate(&zs, Z_NO_FLUSH);
    if (last == Z_STREAM_END) return false;
    if (last != Z_OK) {
      failed = true;
      return false;
    }
    return true;
  });
  const bool ok = !failed && last == Z_STREAM_END && zs.total_out == outBytes;
  inflateEnd(&zs);
  return ok;
}

}  // namespace

int BaseImage_DecodePng(StreamData* stream, BASEIMAGE* image, int headerOnly) {
  if (stream->Functions.Read != GetMemStreamFunctions()->Read) return -1;
  const auto* mem = static_cast<const MemStream*>(stream->Stream);
  const std::uint8_t* data = mem->Data;
  const std::uint32_t size = mem->Size;
  if (data == nullptr || size < 8 || std::memcmp(data, kPngSignature, 8) != 0) return -1;

  // Chunk walk: header, palette, the last transparency chunk, image data.
  const Chunk* ihdr = nullptr;
  const Chunk* plte = nullptr;
  Chunk ihdrChunk{}, plteChunk{}, trnsChunk{};
  bool haveTrns = false;
  bool haveIdat = false;
  std::uint64_t idatBytes = 0;
  bool twice = false;
  const bool complete = WalkChunks(data, size, [&](const Chunk& chunk) {
    if (chunk.type == kIHDR) {
      if (ihdr != nullptr) {
        twice = true;
        return false;
      }
      ihdrChunk = chunk;
      ihdr = &ihdrChunk;
    } else if (chunk.type == kPLTE) {
      if (plte != nullptr) {
        twice = true;
        return false;
      }
      plteChunk = chunk;
      plte = &plteChunk;
    } else if (chunk.type == kTRNS) {
      trnsChunk = chunk;
      haveTrns = true;
    } else if (chunk.type == kIDAT) {
      haveIdat = true;
      idatBytes += chunk.length;
    }
    return true;
  });
  if (!complete || twice || ihdr == nullptr || !haveIdat || ihdr->length < 13) return -1;

  const std::uint8_t* h = data + ihdr->dataPos;
  const std::uint32_t width = Be32(h);
  const std::uint32_t height = Be32(h + 4);
  const int depth = h[8];
  const int colorType = h[9];
  if (h[10] != 0 || h[11] != 0 || h[12] != 0) return -1;
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return -1;

  int samples;
  switch (colorType) {
    case 0:
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return -1;
      samples = 1;
      break;
    case 3:
      // Palette images of 16 bits do not exist in the format; they are
      // declined like every other impossible depth.
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return -1;
      if (plte == nullptr || plte->length < 3) return -1;
      samples = 1;
      break;
    case 2:
    case 4:
    case 6:
      if (depth != 8 && depth != 16) return -1;
      samples = colorType == 2 ? 3 : colorType == 4 ? 2 : 4;
      break;
    default:
      return -1;
  }

  // A transparency chunk too short for its colour type carries no key.
  const std::uint8_t* trns = haveTrns ? data + trnsChunk.dataPos : nullptr;
  const std::uint32_t trnsLength = haveTrns ? trnsChunk.length : 0;
  const bool keyed = (colorType == 0 && haveTrns && trnsLength >= 2) || (colorType == 2 && haveTrns && trnsLength >= 6);

  ColorData& cd = image->ColorData;
  int outBytes;
  switch (colorType) {
    case 0:
      keyed ? ColorData_SetARGB8(&cd) : ColorData_SetGray8(&cd);
      outBytes = keyed ? 4 : 1;
      break;
    case 2:
      keyed ? ColorData_SetARGB8(&cd) : ColorData_SetRGB24(&cd);
      outBytes = keyed ? 4 : 3;
      break;
    case 3: {
      ColorData_SetPal8(&cd, haveTrns ? 1 : 0);
      const std::uint32_t entries = plte->length / 3 > 256 ? 256 : plte->length / 3;
      const std::uint8_t* p = data + plte->dataPos;
      for (std::uint32_t i = 0; i < entries; ++i) {
        cd.Palette[i].Red = p[i * 3];
        cd.Palette[i].Green = p[i * 3 + 1];
        cd.Palette[i].Blue = p[i * 3 + 2];
      }
      const std::uint32_t alphas = trnsLength > 256 ? 256 : trnsLength;
      for (std::uint32_t i = 0; i < 256; ++i) {
        cd.Palette[i].Alpha = !haveTrns ? 0 : i < alphas ? trns[i] : 255;
      }
      cd.MaxPaletteIndex = static_cast<std::int32_t>(entries) - 1;
      outBytes = 1;
      break;
    }
    default:
      ColorData_SetARGB8(&cd);
      outBytes = 4;
      break;
  }

  const std::int64_t pitch = static_cast<std::int64_t>(width) * outBytes;
  const std::int64_t rowBytes = (static_cast<std::int64_t>(depth) * samples * width + 7) / 8;
  // A row that does not fit alone is refused before the products, which
  // would otherwise leave 64 bits for the largest header sizes.
  if (!FitsAllocation(pitch) || !FitsAllocation(rowBytes + 1)) return -1;
  const std::int64_t pixelBytes = pitch * height;
  const std::int64_t filteredBytes = (rowBytes + 1) * height;
  if (!FitsAllocation(pixelBytes) || !FitsAllocation(filteredBytes)) return -1;
  // Deflate expands at most about 1032 to 1: a header that claims more rows
  // than the image data can hold is declined before anything is allocated.
  if (static_cast<std::uint64_t>(filteredBytes) > idatBytes * kMaxDeflateRatio + 1024) return -1;
  image->Width = static_cast<int>(width);
  image->Height = static_cast<int>(height);
  image->Pitch = static_cast<int>(pitch);
  image->Pixels = nullptr;
  image->MipCount = 0;
  image->FaceCount = 0;
  if (headerOnly != 0) return 0;

  auto* pixels = static_cast<std::uint8_t*>(DXALLOC(pixelBytes));
  if (pixels == nullptr) return -1;
  auto* filtered = static_cast<std::uint8_t*>(DXALLOC(filteredBytes));
  if (filtered == nullptr || !InflateImageData(data, size, filtered, static_cast<std::size_t>(filteredBytes))) {
    DXFREE(filtered);
    DXFREE(pixels);
    image->Pixels = nullptr;
    return -1;
  }

  const int w = static_cast<int>(width);
  const int hgt = static_cast<int>(height);
  const std::size_t rb = static_cast<std::size_t>(rowBytes);
  const std::size_t pt = static_cast<std::size_t>(pitch);
  if (depth < 8) {
    UnfilterPackedRows(filtered, rb, hgt);
    const PackedKind kind = colorType == 3 ? PackedKind::Index : keyed ? PackedKind::GrayKey : PackedKind::Gray;
    UnpackRows(kind, depth, filtered, rb, pixels, pt, w, hgt, keyed ? trns[1] : -1);
  } else {
    // Key bytes compared with the kept byte of each sample: the low byte of
    // each 16-bit key value for 8-bit images, the high byte for 16-bit ones.
    std::uint8_t key[3] = {0, 0, 0};
    if (keyed) {
      const int byte = depth == 16 ? 0 : 1;
      key[0] = trns[byte];
      if (colorType == 2) {
        key[1] = trns[2 + byte];
        key[2] = trns[4 + byte];
      }
    }
    switch (colorType) {
      case 0:
        if (keyed) {
          DecodeRowsByDepth<Layout::GrayKey>(depth, filtered, rb, pixels, pt, w, hgt, key);
        } else {
          DecodeRowsByDepth<Layout::Gray8>(depth, filtered, rb, pixels, pt, w, hgt, key);
        }
        break;
      case 2:
        if (keyed) {
          DecodeRowsByDepth<Layout::RgbKey>(depth, filtered, rb, pixels, pt, w, hgt, key);
        } else {
          DecodeRowsByDepth<Layout::Rgb>(depth, filtered, rb, pixels, pt, w, hgt, key);
        }
        break;
      case 3:
        DecodeRowsByDepth<Layout::Gray8>(depth, filtered, rb, pixels, pt, w, hgt, key);
        break;
      case 4:
        DecodeRowsByDepth<Layout::GrayAlpha>(depth, filtered, rb, pixels, pt, w, hgt, key);
        break;
      default:
        DecodeRowsByDepth<Layout::Rgba>(depth, filtered, rb, pixels, pt, w, hgt, key);
        break;
    }
  }
  DXFREE(filtered);
  image->Pixels = pixels;
  return 0;
}

}  // namespace GameLib
