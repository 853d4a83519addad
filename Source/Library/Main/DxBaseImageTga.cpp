// The TGA loader: colour-mapped and true-colour images, raw or run-length
// encoded, of 16, 24 or 32 bits per pixel, in any of the four row and column
// orders. The optional footer only tells where run-length data ends.
#include <cstring>

#include "DxBaseImageLoad.h"
#include "DxBaseImageLoadInternal.h"
#include "DxMemory.h"

namespace GameLib {

using namespace ImageLoadDetail;

namespace {

constexpr int kFooterBytes = 26;
constexpr char kFooterSignature[18] = "TRUEVISION-XFILE.";  // with its zero byte
constexpr int kMaxSide = 32768;

// Decodes run-length packets of `bytes`-byte values until `count` values are
// written. False when the data ends first.
bool DecodeRunLength(const std::uint8_t* data, std::size_t size, int bytes, std::uint8_t* out, std::size_t count) {
  std::size_t pos = 0;
  std::size_t done = 0;
  while (done < count) {
    if (pos >= size) return false;
    const int header = data[pos++];
    const std::size_t n = static_cast<std::size_t>(header & 0x7F) + 1;
    // A packet that runs past the image is cut at its end.
    const std::size_t take = n < count - done ? n : count - done;
    if ((header & 0x80) != 0) {
      if (size - pos < static_cast<std::size_t>(bytes)) return false;
      for (std::size_t i = 0; i < take; ++i) std::memcpy(out + (done + i) * bytes, data + pos, bytes);
      pos += bytes;
    } else {
      if (size - pos < n * bytes) return false;
      std::memcpy(out + done * bytes, data + pos, take * bytes);
      pos += n * bytes;
    }
    done += take;
  }
  return true;
}

}  // namespace

int BaseImage_LoadTga(StreamData* stream, BASEIMAGE* image, int headerOnly) {
  const std::int64_t fileSize = StreamSize(stream);
  bool footer = false;
  if (fileSize >= kFooterBytes) {
    std::uint8_t f[kFooterBytes];
    Seek(stream, fileSize - kFooterBytes, kStreamSeekSet);
    footer = ReadExact(stream, f, kFooterBytes) && std::memcmp(f + 8, kFooterSignature, 18) == 0 && Le32(f) == 0;
  }
  Seek(stream, 0, kStreamSeekSet);
  std::uint8_t h[18];
  if (!ReadExact(stream, h, 18)) return -1;
  const int idLength = h[0];
  const int mapType = h[1];
  const int type = h[2];
  const int firstEntry = Le16(h + 3);
  const int mapLength = Le16(h + 5);
  const int entryBits = h[7];
  const int width = Le16(h + 12);
  const int height = Le16(h + 14);
  const int descriptor = h[17];
  if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
  if (Le16(h + 8) != 0 || Le16(h + 10) != 0) return -1;
  if (width > kMaxSide || height > kMaxSide || width == 0 || height == 0) return -1;
  const bool mapped = type == 1 || type == 9;
  const int bits = mapped ? entryBits : h[16];
  if (bits != 16 && bits != 24 && bits != 32) return -1;
  const int bytes = bits / 8;
  if (!FitsAllocation(static_cast<std::int64_t>(width) * height * bytes)) return -1;

  ColorData& cd = image->ColorData;
  if (bits == 16) {
    ColorData_SetX1R5G5B5(&cd);
  } else if (bits == 24) {
    ColorData_SetRGB24(&cd);
  } else {
    ColorData_SetARGB8(&cd);
  }
  image->Width = width;
  image->Height = height;
  image->Pitch = width * bytes;
  image->Pixels = nullptr;
  if (headerOnly != 0) return 0;

  Seek(stream, idLength, kStreamSeekCurrent);
  // The colour map: 256 entries, zero-filled; the stored entries from the
  // first-entry index on, those beyond the table dropped. A true-colour
  // image may carry a map too; it is skipped so that the pixels are read
  // from their own place.
  std::uint8_t map[256 * 4];
  std::memset(map, 0, sizeof(map));
  if (mapped || mapType == 1) {
    const int mapEntryBytes = mapped ? bytes : (entryBits + 7) / 8;
    const std::size_t mapBytes = static_cast<std::size_t>(mapLength) * mapEntryBytes;
    // Entries that land in the table are read; the rest are skipped, but
    // must still be inside the file.
    const int kept = mapped ? (firstEntry >= 256 ? 0 : mapLength < 256 - firstEntry ? mapLength : 256 - firstEntry) : 0;
    if (!ReadExact(stream, map + firstEntry * bytes * (kept > 0 ? 1 : 0), static_cast<std::size_t>(kept) * bytes)) {
      return -1;
    }
    const std::int64_t rest = static_cast<std::int64_t>(mapBytes) - static_cast<std::int64_t>(kept) * bytes;
    if (Tell(stream) + rest > fileSize) return -1;
    Seek(stream, rest, kStreamSeekCurrent);
  }

  const std::size_t count = static_cast<std::size_t>(width) * height;
  const int valueBytes = mapped ? 1 : bytes;
  // The file must be able to hold the pixels before memory is taken for
  // them: raw data whole, run-length data at most 128 values a packet.
  const std::int64_t left = fileSize - Tell(stream);
  const std::int64_t needed = type == 1 || type == 2 ? static_cast<std::int64_t>(count) * valueBytes
                                                     : (static_cast<std::int64_t>(count) + 127) / 128 * (1 + valueBytes);
  if (left < needed) return -1;
  auto* values = static_cast<std::uint8_t*>(DXALLOC(count * valueBytes));
  if (values == nullptr) return -1;
  bool ok;
  if (type == 1 || type == 2) {
    ok = ReadExact(stream, values, count * valueBytes);
  } else {
    const std::int64_t start = Tell(stream);
    const std::int64_t end = footer ? fileSize - kFooterBytes : fileSize;
    const std::int64_t length = end - start;
    auto* packed = length > 0 ? static_cast<std::uint8_t*>(DXALLOC(length)) : nullptr;
    ok = packed != nullptr && ReadExact(stream, packed, static_cast<std::size_t>(length)) &&
         DecodeRunLength(packed, static_cast<std::size_t>(length), valueBytes, values, count);
    DXFREE(packed);
  }
  if (!ok) {
    DXFREE(values);
    return -1;
  }

  std::uint8_t* pixels = values;
  if (mapped) {
    pixels = static_cast<std::uint8_t*>(DXALLOC(count * bytes));
    if (pixels == nullptr) {
      DXFREE(values);
      return -1;
    }
    for (std::size_t i = 0; i < count; ++i) std::memcpy(pixels + i * bytes, map + values[i] * bytes, bytes);
    DXFREE(values);
  }
  image->Pixels = pixels;
  // Bit 5 clear: rows stored bottom to top; bit 4 set: right to left.
  if ((descriptor & 0x20) == 0) BaseImage_FlipVertical(image);
  if ((descriptor & 0x10) != 0) BaseImage_FlipHorizontal(image);
  return 0;
}

}  // namespace GameLib
