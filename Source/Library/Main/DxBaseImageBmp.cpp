// The BMP loader. Uncompressed palette images of 1, 4 and 8 bits, 16-, 24-
// and 32-bit images, the common bit-field layouts and both run-length
// encodings are read here; every other variant is handed to GDI, which draws
// the file's pixels into a 24-bit image, a band of rows at a time.
//
// The information header is always read as the 40-byte layout, so the
// palette or the masks are taken right after its first 40 bytes whatever
// size the header claims. Every size and offset is checked against the file:
// pixel data that ends early fails the load, and run-length codes never
// write outside the image.
#include <algorithm>
#include <cstring>

#include "DxBaseImageLoad.h"
#include "DxBaseImageLoadInternal.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxWinAPI.h"

namespace GameLib {

using namespace ImageLoadDetail;

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;

struct BmpHeader {
  std::uint32_t offBits;
  std::int32_t width;
  std::int32_t height;  // negative: rows stored top-down
  int bitCount;
  std::uint32_t compression;
  // The 40-byte information header followed by the palette (up to 256
  // entries) or the three masks, as GDI takes them.
  std::uint8_t info[40 + 256 * 4];
  std::uint32_t masks[3];
};

// Reads the file header, the information header and the palette or masks.
bool ReadHeader(StreamData* s, BmpHeader* h) {
  std::uint8_t file[14];
  if (!ReadExact(s, file, 14) || file[0] != 'B' || file[1] != 'M') return false;
  if (!ReadExact(s, h->info, 44)) return false;
  h->offBits = Le32(file + 10);
  h->width = static_cast<std::int32_t>(Le32(h->info + 4));
  h->height = static_cast<std::int32_t>(Le32(h->info + 8));
  h->bitCount = Le16(h->info + 14);
  h->compression = Le32(h->info + 16);
  if (h->bitCount <= 8) {
    // Up to 2^bits entries, as many as fit before the pixel data: files
    // that use fewer colours often store a shorter palette. Entries not
    // stored stay zero.
    constexpr std::uint32_t kPaletteAt = 14 + 40;
    const std::size_t room = h->offBits > kPaletteAt ? (h->offBits - kPaletteAt) / 4 : 1;
    const std::size_t entries = std::min(std::size_t{1} << h->bitCount, std::max<std::size_t>(room, 1));
    std::memset(h->info + 44, 0, sizeof(h->info) - 44);
    if (!ReadExact(s, h->info + 44, (entries - 1) * 4)) return false;
  } else if (h->compression == kBiBitFields) {
    if (!ReadExact(s, h->info + 44, 8)) return false;
  }
  h->masks[0] = Le32(h->info + 40);
  h->masks[1] = Le32(h->info + 44);
  h->masks[2] = Le32(h->info + 48);
  return true;
}

// Palette entries of the file into the ColorData (alpha 0).
void CopyPalette(const BmpHeader& h, ColorData* cd, int entries) {
  std::memset(cd->Palette, 0, sizeof(cd->Palette));
  const int stored = h.bitCount <= 8 ? 1 << h.bitCount : 0;
  for (int i = 0; i < entries && i < stored; ++i) {
    const std::uint8_t* e = h.info + 40 + i * 4;
    cd->Palette[i] = ColorPaletteEntry{e[0], e[1], e[2], 0};
  }
}

// Decodes RLE8 (nibbles = false) or RLE4 data into one byte per pixel.
// Runs and blocks are cut at the right edge; a position below or above the
// image ends the decoding. False when the data ends before the end-of-bitmap
// code while pixels are still to come.
bool DecodeRle(const std::uint8_t* data, std::size_t size, bool nibbles, std::uint8_t* pixels, int pitch,
               int width, int height, bool bottomUp) {
  std::size_t pos = 0;
  int row = bottomUp ? height - 1 : 0;
  const int step = bottomUp ? -1 : 1;
  std::int64_t x = 0;
  auto inside = [&]() { return row >= 0 && row < height; };
  auto put = [&](std::uint8_t value) {
    if (x < width) pixels[static_cast<std::size_t>(row) * pitch + x] = value;
    ++x;
  };
  while (inside()) {
    if (size - pos < 2) return false;
    const int count = data[pos];
    const int value = data[pos + 1];
    pos += 2;
    if (count != 0) {
      for (int i = 0; i < count; ++i) {
        put(static_cast<std::uint8_t>(!nibbles ? value : (i & 1) == 0 ? value >> 4 : value & 0x0F));
      }
      continue;
    }
    if (value == 0) {  // end of line
      row += step;
      x = 0;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta: right and on by two unsigned bytes
      if (size - pos < 2) return false;
      x += data[pos];
      row += step * data[pos + 1];
      pos += 2;
    } else {  // absolute block, padded to a 16-bit boundary
      const std::size_t bytes = nibbles ? (static_cast<std::size_t>(value) + 1) / 2 : value;
      const std::size_t padded = (bytes + 1) & ~std::size_t{1};
      if (size - pos < bytes) return false;
      for (int i = 0; i < value; ++i) {
        const std::uint8_t b = data[pos + (nibbles ? i / 2 : i)];
        put(static_cast<std::uint8_t>(!nibbles ? b : (i & 1) == 0 ? b >> 4 : b & 0x0F));
      }
      pos += size - pos < padded ? size - pos : padded;
    }
  }
  // The position left the image: the rest of the data is not read.
  return true;
}

// Rows of a GDI band: a section this many bytes at most is drawn at a time.
constexpr std::int64_t kGdiBandBytes = 1 << 20;
// The largest picture made through GDI: the bound its DIB sections have,
// kept now that the picture is no longer one section.
constexpr std::int64_t kGdiImageBytes = std::int64_t{1} << 30;

// Converts through GDI into a 24-bit top-down image. The image is allocated
// once at its full size and GDI draws into a DIB section a band of rows
// high, whose rows are then copied into the image: the conversion never
// holds a second buffer of the whole picture. Uncompressed rows go to GDI a
// band at a time under a header of the band's height; other data goes whole
// with the band's rows moved to the top of the section. Once GDI draws
// nothing the rest of the image stays black, as a whole section would
// have. `fileRow` is the size of a stored row. 0 or -1.
int ConvertThroughGdi(const BmpHeader& h, const std::uint8_t* bits, std::int64_t fileRow, int width, int height,
                      BASEIMAGE* image) {
  WinAPI_EnsureLoaded();
  const WinAPIFunctionTable& api = WinAPIData;
  if (api.CreateDIBSectionFunc == nullptr) {
    AddLogTextUTF16(u"ＤＩＢの作成に失敗しました3\n");
    return -1;
  }
  const std::int64_t expectedRow = (static_cast<std::int64_t>(width) * 3 + 3) / 4 * 4;
  const int bandRows = static_cast<int>(std::clamp<std::int64_t>(kGdiBandBytes / expectedRow, 1, height));
  standin::HDC dc = api.CreateCompatibleDCFunc != nullptr ? api.CreateCompatibleDCFunc(nullptr) : nullptr;
  standin::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(standin::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -bandRows;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = standin::BI_RGB;
  void* sectionBits = nullptr;
  standin::HBITMAP section = api.CreateDIBSectionFunc(dc, &info, standin::DIB_RGB_COLORS, &sectionBits, nullptr, 0);
  auto release = [&]() {
    if (section != nullptr && api.DeleteObjectFunc != nullptr) api.DeleteObjectFunc(section);
    if (dc != nullptr && api.DeleteDCFunc != nullptr) api.DeleteDCFunc(dc);
  };
  if (section == nullptr || sectionBits == nullptr) {
    AddLogTextUTF16(u"ＤＩＢの作成に失敗しました3\n");
    release();
    return -1;
  }
  standin::BITMAP bitmap{};
  if (api.GetObjectAFunc != nullptr) api.GetObjectAFunc(section, sizeof(bitmap), &bitmap);
  const std::int64_t rowBytes = (static_cast<std::int64_t>(bitmap.bmWidthBytes) + 3) / 4 * 4;
  const std::int64_t total = rowBytes * height;
  auto* pixels = rowBytes >= static_cast<std::int64_t>(width) * 3 && total <= kGdiImageBytes && FitsAllocation(total)
                     ? static_cast<std::uint8_t*>(DXCALLOC(total))
                     : nullptr;
  if (pixels == nullptr) {
    AddLogTextUTF16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    release();
    return -1;
  }
  // The file's header as GDI is to read it: its size says 40 bytes, since
  // the palette or masks were taken from right after those; for bands of
  // uncompressed rows it carries the band's height and size.
  const bool uncompressed = h.compression == kBiRgb || h.compression == kBiBitFields;
  const bool bottomUp = h.height > 0;
  std::uint8_t bandInfo[sizeof h.info];
  std::memcpy(bandInfo, h.info, sizeof bandInfo);
  auto setField = [&bandInfo](int at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bandInfo[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  setField(0, 40);
  standin::HGDIOBJ old = api.SelectObjectFunc != nullptr ? api.SelectObjectFunc(dc, section) : nullptr;
  for (int top = 0; top < height && api.SetDIBitsToDeviceFunc != nullptr; top += bandRows) {
    const int rows = std::min(bandRows, height - top);
    if (top > 0) std::memset(sectionBits, 0, static_cast<std::size_t>(rowBytes) * bandRows);
    int drawn = 0;
    if (uncompressed) {
      // Image rows top .. top + rows - 1 are stored together, the lowest
      // image row first in a bottom-up file.
      const std::int64_t firstStored = bottomUp ? height - top - rows : top;
      setField(8, static_cast<std::uint32_t>(bottomUp ? rows : -rows));
      setField(20, static_cast<std::uint32_t>(fileRow * rows));
      drawn =
          api.SetDIBitsToDeviceFunc(dc, 0, 0, static_cast<standin::DWORD>(width), static_cast<standin::DWORD>(rows), 0,
                                    0, 0, static_cast<standin::UINT>(rows), bits + firstStored * fileRow,
                                    reinterpret_cast<const standin::BITMAPINFO*>(bandInfo), standin::DIB_RGB_COLORS);
    } else {
      drawn = api.SetDIBitsToDeviceFunc(
          dc, 0, -top, static_cast<standin::DWORD>(width), static_cast<standin::DWORD>(height), 0, 0, 0,
          static_cast<standin::UINT>(height), bits, reinterpret_cast<const standin::BITMAPINFO*>(bandInfo),
          standin::DIB_RGB_COLORS);
    }
    if (drawn <= 0) break;
    std::memcpy(pixels + static_cast<std::size_t>(top) * rowBytes, sectionBits,
                static_cast<std::size_t>(rowBytes) * rows);
  }
  if (api.SelectObjectFunc != nullptr) api.SelectObjectFunc(dc, old);
  release();
  ColorData_SetRGB24(&image->ColorData);
  image->Pitch = static_cast<int>(rowBytes);
  image->Pixels = pixels;
  return 0;
}

// Bit-field layouts read directly; false for the others.
bool KnownBitFields(const BmpHeader& h, ColorData* cd) {
  const std::uint32_t r = h.masks[0], g = h.masks[1], b = h.masks[2];
  if (h.bitCount == 32 && r == 0xFF000000u && g == 0x00FF0000u && b == 0x0000FF00u) {
    ColorData_SetFromMasks(cd, 32, r, g, b, 0, 0, 0, 0);
    return true;
  }
  if (h.bitCount == 32 && r == 0x00FF0000u && g == 0x0000FF00u && b == 0x000000FFu) {
    ColorData_SetXRGB8(cd);
    return true;
  }
  if (h.bitCount == 16 && r == 0xF800u && g == 0x07E0u && b == 0x001Fu) {
    ColorData_SetR5G6B5(cd);
    return true;
  }
  if (h.bitCount == 16 && r == 0x7C00u && g == 0x03E0u && b == 0x001Fu) {
    ColorData_SetX1R5G5B5(cd);
    return true;
  }
  return false;
}

}  // namespace

int BaseImage_LoadBmp(StreamData* stream, BASEIMAGE* image, int headerOnly) {
  const std::int64_t fileSize = StreamSize(stream);
  Seek(stream, 0, kStreamSeekSet);
  BmpHeader h;
  if (!ReadHeader(stream, &h)) return -1;
  // Sizes the rest of the loader can work with: a positive width, a non-zero
  // height, pixel data that starts inside the file.
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return -1;
  if (h.offBits > fileSize) return -1;
  const int width = h.width;
  const int height = h.height < 0 ? -h.height : h.height;
  const bool bottomUp = h.height > 0;
  const std::int64_t fileRow = ((static_cast<std::int64_t>(h.bitCount) * width + 7) / 8 + 3) / 4 * 4;
  if (!FitsAllocation(fileRow * height) || !FitsAllocation((static_cast<std::int64_t>(width) + 3) * 4 * height)) {
    return -1;
  }

  enum class Path { Unpack, Copy, Rle8, Rle4, Gdi } path = Path::Gdi;
  ColorData& cd = image->ColorData;
  std::int64_t pitch = 0;
  const std::int64_t bytePitch = (static_cast<std::int64_t>(width) + 3) / 4 * 4;
  if (h.compression == kBiRle8 || h.compression == kBiRle4) {
    const bool rle8 = h.compression == kBiRle8;
    ColorData_SetPalette8(&cd);
    CopyPalette(h, &cd, rle8 ? 256 : 16);
    path = rle8 ? Path::Rle8 : Path::Rle4;
    pitch = bytePitch;
  } else if (h.compression == kBiRgb) {
    switch (h.bitCount) {
      case 1:
      case 4:
        ColorData_SetPalette8(&cd);
        CopyPalette(h, &cd, 1 << h.bitCount);
        cd.MaxPaletteIndex = 15;
        path = Path::Unpack;
        pitch = bytePitch;
        break;
      case 8:
        ColorData_SetPalette8(&cd);
        CopyPalette(h, &cd, 256);
        path = Path::Copy;
        break;
      case 16:
        ColorData_SetX1R5G5B5(&cd);
        path = Path::Copy;
        break;
      case 24:
        ColorData_SetRGB24(&cd);
        path = Path::Copy;
        break;
      case 32:
        ColorData_SetARGB8(&cd);
        path = Path::Copy;
        break;
      default:
        break;
    }
    if (path == Path::Copy) pitch = fileRow;
  } else if (h.compression == kBiBitFields && KnownBitFields(h, &cd)) {
    path = Path::Copy;
    pitch = fileRow;
  }
  if (path == Path::Gdi) {
    ColorData_SetRGB24(&cd);
    pitch = 0;
  }
  image->Width = width;
  image->Height = height;
  image->Pitch = static_cast<int>(pitch);
  image->Pixels = nullptr;
  if (headerOnly != 0) return 0;

  // The pixel data: everything from the data offset to the end of the file.
  Seek(stream, h.offBits, kStreamSeekSet);
  const std::int64_t dataSize = fileSize - h.offBits;
  if (!FitsAllocation(dataSize)) return -1;
  auto* data = static_cast<std::uint8_t*>(DXALLOC(dataSize == 0 ? 1 : dataSize));
  if (data == nullptr) return -1;
  if (!ReadExact(stream, data, static_cast<std::size_t>(dataSize))) {
    DXFREE(data);
    return -1;
  }
  const std::size_t available = static_cast<std::size_t>(dataSize);
  const bool rowsPresent = static_cast<std::int64_t>(available) >= fileRow * height;

  std::uint8_t* pixels = nullptr;
  int result = -1;
  switch (path) {
    case Path::Copy:
    case Path::Unpack: {
      if (!rowsPresent) break;
      pixels = static_cast<std::uint8_t*>(DXALLOC(pitch * height));
      if (pixels == nullptr) break;
      for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = data + static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * fileRow;
        std::uint8_t* dst = pixels + static_cast<std::size_t>(y) * pitch;
        if (path == Path::Copy) {
          std::memcpy(dst, src, static_cast<std::size_t>(fileRow));
        } else if (h.bitCount == 1) {
          for (int x = 0; x < width; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
        } else {
          for (int x = 0; x < width; ++x) dst[x] = (x & 1) == 0 ? src[x >> 1] >> 4 : src[x >> 1] & 0x0F;
        }
      }
      result = 0;
      break;
    }
    case Path::Rle8:
    case Path::Rle4: {
      pixels = static_cast<std::uint8_t*>(DXCALLOC(pitch * height));
      if (pixels == nullptr) break;
      if (DecodeRle(data, available, path == Path::Rle4, pixels, static_cast<int>(pitch), width, height,
                    bottomUp)) {
        result = 0;
      }
      break;
    }
    case Path::Gdi: {
      // GDI reads the rows the header describes; they must be in the file.
      if (h.compression == kBiRgb || h.compression == kBiBitFields) {
        if (!rowsPresent) break;
      }
      result = ConvertThroughGdi(h, data, fileRow, width, height, image);
      break;
    }
  }
  DXFREE(data);
  if (path == Path::Gdi) return result;
  if (result < 0) {
    DXFREE(pixels);
    image->Pixels = nullptr;
    return -1;
  }
  image->Pixels = pixels;
  return 0;
}

}  // namespace GameLib
