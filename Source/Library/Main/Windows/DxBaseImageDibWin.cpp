// Bitmaps to images and to DIB sections through GDI. A top-down bitmap of
// 16, 24 or 32 bits is already in a layout an image can describe, so its
// rows are copied as they are; every other bitmap (bottom-up, palettised or
// run-length compressed) is left to GDI, which draws it into a 24-bit
// top-down section whose rows are then copied.
#include <cstring>

#include "DxBaseImageDib.h"
#include "DxBaseImageLoad.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "Windows/DxWinAPI.h"

namespace GameLib {

namespace {

using namespace standin;

std::int64_t Stride(std::int64_t width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }

// The direct case: the bitmap's rows become the image's pixels.
int CopyDirect(const BITMAPINFO* info, const void* bits, BASEIMAGE* image) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  ColorData& cd = image->ColorData;
  if (h.biCompression == BI_BITFIELDS) {
    // The masks follow the first 40 bytes of the header whatever size it
    // claims: the longer header forms keep their mask fields right there,
    // and a read at the claimed size would run past such a header.
    std::uint32_t masks[3];
    std::memcpy(masks, reinterpret_cast<const std::uint8_t*>(info) + sizeof(BITMAPINFOHEADER), sizeof masks);
    ColorData_SetFromMasks(&cd, h.biBitCount, masks[0], masks[1], masks[2], 0, 0, 0, 0);
    ColorData_UpdateSpareMask(&cd);
  } else if (h.biBitCount == 16) {
    ColorData_SetX1R5G5B5(&cd);
  } else if (h.biBitCount == 24) {
    ColorData_SetRGB24(&cd);
  } else {
    // A 32-bit BI_RGB bitmap holds blue, green, red and an unused byte.
    ColorData_SetXRGB8(&cd);
  }
  const std::int64_t pitch = Stride(image->Width, h.biBitCount);
  const std::int64_t bytes = pitch * image->Height;
  void* pixels = DXALLOC(bytes == 0 ? 1 : bytes);
  if (pixels == nullptr) return -1;
  std::memcpy(pixels, bits, static_cast<std::size_t>(bytes));
  image->Pitch = static_cast<std::int32_t>(pitch);
  image->Pixels = pixels;
  return 1;
}

}  // namespace

int BitmapToBaseImage(const BITMAPINFO* info, const void* bits, BASEIMAGE* image) {
  std::memset(image, 0, sizeof(*image));
  if (info == nullptr || bits == nullptr) return -1;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Widths and heights past what a section may hold are refused before any
  // size is computed from them.
  constexpr std::int64_t kMaxSide = 32768;
  const std::int64_t height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  if (h.biWidth <= 0 || height == 0 || h.biWidth > kMaxSide || height > kMaxSide) return -1;
  image->Width = h.biWidth;
  image->Height = static_cast<std::int32_t>(height);
  const bool directDepth = h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32;
  const bool directCompression = h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS;
  if (h.biHeight < 0 && directDepth && directCompression) {
    if (CopyDirect(info, bits, image) < 0) {
      std::memset(image, 0, sizeof(*image));
      return -1;
    }
    return 1;
  }

  WinAPI_EnsureLoaded();
  const WinAPIFunctionTable& t = WinAPIData;
  if (t.CreateCompatibleDCFunc == nullptr || t.CreateDIBSectionFunc == nullptr || t.SelectObjectFunc == nullptr ||
      t.SetDIBitsToDeviceFunc == nullptr || t.GetObjectAFunc == nullptr || t.DeleteObjectFunc == nullptr ||
      t.DeleteDCFunc == nullptr) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  const HDC dc = t.CreateCompatibleDCFunc(nullptr);
  BITMAPINFO header{};
  header.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), image->Width, -image->Height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* sectionBits = nullptr;
  const HBITMAP section = t.CreateDIBSectionFunc(dc, &header, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
  if (section == nullptr || sectionBits == nullptr) {
    AddLogTextUTF16(u"ＤＩＢの作成に失敗しました3\n");
    if (section != nullptr) t.DeleteObjectFunc(section);
    t.DeleteDCFunc(dc);
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  BITMAP record{};
  t.GetObjectAFunc(section, sizeof record, &record);
  const std::int64_t stride = (static_cast<std::int64_t>(record.bmWidthBytes) + 3) / 4 * 4;
  const std::int64_t rows = record.bmHeight < 0 ? -static_cast<std::int64_t>(record.bmHeight) : record.bmHeight;
  const HGDIOBJ old = t.SelectObjectFunc(dc, section);
  const int drawn =
      t.SetDIBitsToDeviceFunc(dc, 0, 0, static_cast<DWORD>(image->Width), static_cast<DWORD>(image->Height), 0, 0, 0,
                              static_cast<UINT>(image->Height), bits, info, DIB_RGB_COLORS);
  t.SelectObjectFunc(dc, old);
  t.DeleteDCFunc(dc);
  // A bitmap GDI does not draw would leave a black image behind a success.
  if (drawn <= 0) {
    t.DeleteObjectFunc(section);
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  void* pixels = DXALLOC(stride * rows == 0 ? 1 : stride * rows);
  if (pixels == nullptr) {
    AddLogTextUTF16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    t.DeleteObjectFunc(section);
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  std::memcpy(pixels, sectionBits, static_cast<std::size_t>(stride * rows));
  t.DeleteObjectFunc(section);
  ColorData_SetRGB24(&image->ColorData);
  image->Pitch = static_cast<std::int32_t>(stride);
  image->Pixels = pixels;
  return 1;
}

HBITMAP CreateDIBGraph(const BITMAPINFO* info, const void* bits) {
  if (info == nullptr || bits == nullptr) return nullptr;
  WinAPI_EnsureLoaded();
  const WinAPIFunctionTable& t = WinAPIData;
  if (t.CreateCompatibleDCFunc == nullptr || t.CreateDIBSectionFunc == nullptr || t.SelectObjectFunc == nullptr ||
      t.SetDIBitsToDeviceFunc == nullptr || t.DeleteObjectFunc == nullptr || t.DeleteDCFunc == nullptr)
    return nullptr;
  const BITMAPINFOHEADER& source = info->bmiHeader;
  const HDC dc = t.CreateCompatibleDCFunc(nullptr);
  const bool indexed = source.biBitCount <= 8;
  const std::uint32_t headerBytes =
      sizeof(BITMAPINFOHEADER) + (indexed ? 4u << source.biBitCount : 0u);
  auto* header = static_cast<BITMAPINFO*>(DXALLOC(headerBytes));
  if (header == nullptr) {
    AddLogTextUTF16(u"メモリの確保に失敗しました in CreateDIBGraph \n");
    t.DeleteDCFunc(dc);
    return nullptr;
  }
  std::memset(header, 0, headerBytes);
  BITMAPINFOHEADER& h = header->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = source.biWidth;
  h.biHeight = source.biHeight < 0 ? source.biHeight : -source.biHeight;
  h.biPlanes = 1;
  if (source.biBitCount == 8) {
    // An 8-bit bitmap keeps its depth and its whole colour table.
    h.biBitCount = 8;
    h.biCompression = source.biCompression;
    const DWORD count = source.biClrUsed == 0 || source.biClrUsed > 256 ? 256 : source.biClrUsed;
    std::memcpy(header->bmiColors, reinterpret_cast<const std::uint8_t*>(info) + source.biSize,
                count * sizeof(RGBQUAD));
  } else {
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
  }
  // A section is never run-length compressed: an RLE8 bitmap becomes plain
  // 8-bit rows with the same colours.
  if (h.biCompression == BI_RLE8) h.biCompression = BI_RGB;
  void* sectionBits = nullptr;
  const HBITMAP section = t.CreateDIBSectionFunc(dc, header, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
  DXFREE(header);
  if (section == nullptr) {
    AddLogTextUTF16(u"ＤＩＢの作成に失敗しました3\n");
    t.DeleteDCFunc(dc);
    return nullptr;
  }
  if (sectionBits == nullptr) {
    AddLogTextUTF16(u"ＤＩＢの作成に失敗しました2\n");
    t.DeleteObjectFunc(section);
    t.DeleteDCFunc(dc);
    return nullptr;
  }
  const DWORD rows = static_cast<DWORD>(source.biHeight < 0 ? -source.biHeight : source.biHeight);
  const HGDIOBJ old = t.SelectObjectFunc(dc, section);
  const int drawn = t.SetDIBitsToDeviceFunc(dc, 0, 0, static_cast<DWORD>(source.biWidth), rows, 0, 0, 0, rows, bits,
                                            info, DIB_RGB_COLORS);
  t.SelectObjectFunc(dc, old);
  t.DeleteDCFunc(dc);
  // A bitmap GDI does not draw would leave a section of zeros behind a success.
  if (drawn <= 0) {
    t.DeleteObjectFunc(section);
    return nullptr;
  }
  return section;
}

namespace {

// The DIB section of a loaded bitmap, which it frees.
HBITMAP SectionOfLoaded(BITMAPINFO* info, void* bits) {
  const HBITMAP section = CreateDIBGraph(info, bits);
  DXFREE(info);
  DXFREE(bits);
  return section;
}

}  // namespace

HBITMAP LoadImageFileAsDIB(const char* fileName) {
  BITMAPINFO* info = nullptr;
  void* bits = nullptr;
  if (LoadBaseImageOrDIBWithDefaults(fileName, nullptr, 0, 0, 1, 0, 0, nullptr, &info, &bits) < 0) return nullptr;
  return SectionOfLoaded(info, bits);
}

HBITMAP LoadImageFileAsDIBWide(const char16_t* fileName) {
  BITMAPINFO* info = nullptr;
  void* bits = nullptr;
  if (LoadDIBFromWidePathWithDefaults(fileName, &info, &bits) < 0) return nullptr;
  return SectionOfLoaded(info, bits);
}

}  // namespace GameLib
