// Fonts made from font-data images ("FNTF"): a 24-byte head, the rest of the
// header as one LZ stream (face name, metrics block, image format, glyph
// records, kerning pairs) and the glyph images, each stored plainly or as an
// LZ stream of its own.
//
// The image comes from outside, so every count, offset and size is checked
// against what the image and its decoded header hold before anything is
// allocated or read: the one block the font keeps is sized from checked
// figures only, and every glyph record is known to lie inside the image.
// The records are read field by field into the font's own table.
#include <algorithm>
#include <cstring>

#include "DxArchive_Decode.h"
#include "DxChar.h"
#include "DxFont.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "RuDSyncLoad.h"
#include "Windows/DxFontWin.h"
#include "Windows/DxWindow.h"

namespace GameLib {

namespace {

constexpr std::uint32_t kHeadBytes = 24;
constexpr std::uint32_t kFaceOffset = 24;
constexpr std::uint32_t kBaseOffset = 280;
constexpr std::uint32_t kFormatOffset = 344;
constexpr std::uint32_t kRecordsOffset = 412;
constexpr std::uint32_t kRecordBytes = 32;
constexpr std::uint32_t kKerningBytes = 16;
// Version 0 lacks the metrics block's last 44 bytes.
constexpr std::uint32_t kVersion0Gap = 44;
constexpr std::uint32_t kVersion0GapStart = 300;
// Limits far beyond any real font, so that a damaged image cannot make the
// reader ask for huge blocks.
constexpr std::uint64_t kMaxHeaderBytes = 64u << 20;
constexpr std::uint32_t kMaxDecodeBytes = 16u << 20;

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

FontBaseInfo ReadBaseInfo(const std::uint8_t* p) {
  FontBaseInfo b{};
  b.thickness = U16(p);
  b.size = U16(p + 2);
  b.height = U16(p + 4);
  b.heightAdjust = U16(p + 6);
  b.italic = p[8];
  b.cellSize = U16(p + 10);
  b.charSet = U16(p + 12);
  b.codePage = U16(p + 14);
  b.baseLine = static_cast<std::int16_t>(U16(p + 16));
  b.kerningPairCount = U32(p + 20);
  return b;
}

int BitsOfFormat(int format) { return format == 0 ? 1 : format == 1 ? 4 : 8; }

// What the checks of an image found; the block is laid out from it.
struct Plan {
  std::uint32_t version = 0;
  std::uint32_t imagesOffset = 0;
  std::uint32_t decodeSize = 0;
  std::uint32_t glyphCount = 0;
  std::uint32_t kerningCount = 0;
  std::uint32_t bigCount = 0;
  std::uint64_t headerSize = 0;  // decoded, in version 1 layout
  std::uint64_t blockLength = 0; // the LZ stream's decoded size
  int format = 0;
};

// Checks the head and sizes the decoded header; false for a foreign or
// damaged image.
bool CheckHead(const std::uint8_t* image, std::uint32_t size, Plan* plan) {
  if (image == nullptr || size < kHeadBytes || std::memcmp(image, "FNTF", 4) != 0) return false;
  plan->version = U16(image + 4);
  if (plan->version > 1) return false;
  plan->imagesOffset = U32(image + 8);
  plan->decodeSize = U32(image + 12);
  if (plan->imagesOffset > size || plan->decodeSize > kMaxDecodeBytes) return false;
  const std::int64_t decoded = Archive_DecodeLZChecked(image + kHeadBytes, size - kHeadBytes, nullptr);
  if (decoded < 0 || static_cast<std::uint64_t>(decoded) > kMaxHeaderBytes) return false;
  plan->blockLength = static_cast<std::uint64_t>(decoded);
  plan->headerSize = kHeadBytes + plan->blockLength + (plan->version == 0 ? kVersion0Gap : 0);
  return plan->headerSize >= kRecordsOffset;
}

// Checks the decoded header's counts and every glyph record against the
// image; false when anything lies outside.
bool CheckRecords(const std::uint8_t* header, const std::uint8_t* image, std::uint32_t size, Plan* plan) {
  plan->glyphCount = U32(header + 16);
  plan->kerningCount = U32(header + kBaseOffset + 20);
  plan->format = header[kFormatOffset];
  if (plan->format > 2) return false;
  const std::uint64_t end = kRecordsOffset + static_cast<std::uint64_t>(plan->glyphCount) * kRecordBytes +
                            static_cast<std::uint64_t>(plan->kerningCount) * kKerningBytes;
  if (end > plan->headerSize) return false;
  // A cell of zero size, or of a size no font has, would break the cache's
  // arithmetic.
  const FontBaseInfo base = ReadBaseInfo(header + kBaseOffset);
  if ((base.cellSize == 0 && base.height == 0) || base.cellSize > kFontMaxCellSize || base.height > kFontMaxCellSize)
    return false;
  const int bits = BitsOfFormat(plan->format);
  const std::uint8_t* images = image + plan->imagesOffset;
  const std::uint64_t imagesSize = size - plan->imagesOffset;
  plan->bigCount = 0;
  for (std::uint32_t i = 0; i < plan->glyphCount; ++i) {
    const std::uint8_t* r = header + kRecordsOffset + static_cast<std::uint64_t>(i) * kRecordBytes;
    if (U32(r) > 0xFFFF) ++plan->bigCount;
    const std::uint64_t width = U16(r + 12);
    const std::uint64_t height = U16(r + 14);
    if (width == 0 || height == 0) continue;
    const std::uint64_t offset = U32(r + 16);
    const std::uint64_t pitch = U32(r + 20);
    if (pitch < (width * bits + 7) / 8 || offset > imagesSize) return false;
    const std::uint64_t need = pitch * height;
    if (r[4] == 0) {
      if (need > imagesSize - offset) return false;
    } else {
      const std::int64_t decoded = Archive_DecodeLZChecked(images + offset, imagesSize - offset, nullptr);
      if (decoded < 0 || static_cast<std::uint64_t>(decoded) < need ||
          static_cast<std::uint64_t>(decoded) > plan->decodeSize)
        return false;
    }
  }
  return true;
}

void SetupFontHandleFromDataJob(ASyncLoadData* job) {
  const std::uint8_t* block = ASyncLoadData_Parameters(job);
  int offset = 0;
  FontCreateSettingsRecord settings;
  std::memcpy(&settings, ASyncParam_GetStruct(block, &offset, nullptr), sizeof settings);
  const int handle = ASyncParam_GetInt(block, &offset);
  std::uint64_t imageSize = 0;
  const void* image = ASyncParam_GetBlock(block, &offset, &imageSize);
  const int edgeSize = ASyncParam_GetInt(block, &offset);
  const int result = SetupFontHandleFromData(&settings, handle, image, static_cast<int>(imageSize), edgeSize, 1);
  Handle_FinishASyncLoad(handle, result, result < 0);
}

}  // namespace

int CreateFontHandleFromData(const FontCreateSettingsRecord* settings, const void* image, int imageSize, int edgeSize,
                             int handle, int asyncFlag) {
  WaitUntilActive();
  const int font = Handle_Add(HandleType_Font, 0, handle);
  if (font < 0) return -1;
  if (asyncFlag == 0) {
    if (SetupFontHandleFromData(settings, font, image, imageSize, edgeSize, 0) == 0) return font;
    Handle_Delete(font);
    return -1;
  }
  // The job carries its own copy of the image: the caller may free or reuse
  // its buffer as soon as this call returns, as after a synchronous one. A
  // negative size, or a size without an image, cannot be packed and fails
  // here.
  ASyncLoadData* job = ASyncLoad_PackJob(SetupFontHandleFromDataJob, [&](void* block, int* offset) {
    return ASyncParam_PutStruct(block, offset, settings, static_cast<int>(sizeof *settings)) == 0 &&
           ASyncParam_PutInt(block, offset, font) == 0 &&
           ASyncParam_PutBlock(block, offset, image, static_cast<std::uint64_t>(imageSize)) == 0 &&
           ASyncParam_PutInt(block, offset, edgeSize) == 0;
  });
  if (job == nullptr || Handle_QueueASyncLoad(HandleType_Font, font, job) != 0) {
    Handle_Delete(font);
    return -1;
  }
  return font;
}

int SetupFontHandleFromData(const FontCreateSettingsRecord* settings, int handle, const void* image, int imageSize,
                            int edgeSize, int asyncFlag) {
  FontHandleData* font = Font_HandleDataDirect(handle);
  if (font == nullptr || imageSize < 0) return -1;
  if (edgeSize < 0) edgeSize = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(image);
  const auto size = static_cast<std::uint32_t>(imageSize);
  Plan plan;
  if (!CheckHead(bytes, size, &plan)) return -1;

  // The header is decoded into a scratch block first: its counts decide the
  // size of the block the font keeps.
  auto* header = static_cast<std::uint8_t*>(DXCALLOC(plan.headerSize));
  if (header == nullptr) return -1;
  std::memcpy(header, bytes, kHeadBytes);
  if (Archive_DecodeLZChecked(bytes + kHeadBytes, size - kHeadBytes, header + kHeadBytes) !=
      static_cast<std::int64_t>(plan.blockLength)) {
    DXFREE(header);
    return -1;
  }
  if (plan.version == 0) {
    std::memmove(header + kVersion0GapStart + kVersion0Gap, header + kVersion0GapStart,
                 plan.headerSize - kVersion0GapStart - kVersion0Gap);
    std::memset(header + kVersion0GapStart, 0, kVersion0Gap);
  }
  if (!CheckRecords(header, bytes, size, &plan)) {
    AddLogTextUTF16(u"フォントデータの内容が異常です\n");
    DXFREE(header);
    return -1;
  }

  // One block: code table, big-code table, records, kerning pairs, the
  // image copy, the decoded header and the decode buffer.
  const std::size_t tableBytes = sizeof(FontDataGlyph*) * (kFontCodeTableSize + plan.bigCount);
  const std::size_t recordBytes = sizeof(FontDataGlyph) * plan.glyphCount;
  const std::size_t kerningBytes = sizeof(FontKerningPair) * plan.kerningCount;
  const std::size_t total = tableBytes + recordBytes + kerningBytes + size + plan.headerSize + plan.decodeSize;
  auto* block = static_cast<std::uint8_t*>(DXCALLOC(total));
  if (block == nullptr) {
    DXFREE(header);
    return -1;
  }
  std::uint8_t* p = block;
  font->fontDataBlock = block;
  font->fontDataCodeTable = reinterpret_cast<FontDataGlyph**>(p);
  font->fontDataBigCodes = font->fontDataCodeTable + kFontCodeTableSize;
  p += tableBytes;
  font->fontDataGlyphs = reinterpret_cast<FontDataGlyph*>(p);
  p += recordBytes;
  auto* kerning = reinterpret_cast<FontKerningPair*>(p);
  p += kerningBytes;
  std::memcpy(p, bytes, size);
  font->fontDataImage = p;
  font->fontDataSize = imageSize;
  font->fontDataImages = p + plan.imagesOffset;
  font->fontDataImagesSize = size - plan.imagesOffset;
  p += size;
  std::memcpy(p, header, plan.headerSize);
  DXFREE(header);
  header = p;
  font->fontDataHeader = p;
  font->fontDataHeaderSize = static_cast<std::int32_t>(plan.headerSize);
  p += plan.headerSize;
  font->fontDataDecodeBuffer = plan.decodeSize > 0 ? p : nullptr;
  font->fontDataDecodeSize = plan.decodeSize;
  font->fromFontData = 1;

  // Records, in file order: a later record of the same code wins.
  font->fontDataGlyphCount = static_cast<std::int32_t>(plan.glyphCount);
  font->fontDataBigCodeCount = 0;
  for (std::uint32_t i = 0; i < plan.glyphCount; ++i) {
    const std::uint8_t* r = header + kRecordsOffset + static_cast<std::uint64_t>(i) * kRecordBytes;
    FontDataGlyph& g = font->fontDataGlyphs[i];
    g.code = U32(r);
    g.compressed = r[4] != 0 ? 1 : 0;
    g.originX = static_cast<std::int16_t>(U16(r + 6));
    g.top = static_cast<std::int16_t>(U16(r + 8));
    g.advance = static_cast<std::int16_t>(U16(r + 10));
    g.width = U16(r + 12);
    g.height = U16(r + 14);
    g.imageOffset = U32(r + 16);
    g.pitch = U32(r + 20);
    if (g.code <= 0xFFFF) {
      font->fontDataCodeTable[g.code] = &g;
    } else {
      font->fontDataBigCodes[font->fontDataBigCodeCount++] = &g;
    }
  }
  // Kerning pairs, kept sorted as the glyph lookup expects whatever order
  // the image gave.
  const std::uint8_t* k = header + kRecordsOffset + static_cast<std::uint64_t>(plan.glyphCount) * kRecordBytes;
  for (std::uint32_t i = 0; i < plan.kerningCount; ++i, k += kKerningBytes)
    kerning[i] = FontKerningPair{U32(k), U32(k + 4), static_cast<std::int32_t>(U32(k + 8)), 0};
  std::stable_sort(kerning, kerning + plan.kerningCount, [](const FontKerningPair& a, const FontKerningPair& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  font->kerningPairs = plan.kerningCount > 0 ? kerning : nullptr;

  static constexpr int kKinds[3] = {GlyphKind_Bitmap, GlyphKind_Nibbles, GlyphKind_Gray255};
  static constexpr int kTypes[3] = {DX_FONTTYPE_NORMAL, DX_FONTTYPE_ANTIALIASING_4X4, DX_FONTTYPE_ANTIALIASING_8X8};
  font->glyphLevelKind = kKinds[plan.format];
  font->type = kTypes[plan.format] | (edgeSize > 0 ? DX_FONTTYPE_EDGE : 0);

  font->base = ReadBaseInfo(header + kBaseOffset);
  font->base.kerningPairCount = plan.kerningCount;
  font->edgeSize = edgeSize;
  font->spacing = 0;
  font->lineSpacingSet = 0;
  font->lineSpacing = 0;
  font->charCodeFormat = -1;
  font->lostFlag = nullptr;
  int i = 0;
  for (; i < 127 && U16(header + kFaceOffset + 2 * i) != 0; ++i)
    font->faceName[i] = static_cast<char16_t>(U16(header + kFaceOffset + 2 * i));
  font->faceName[i] = 0;
  Char_ConvertString(font->faceName, -1, CharFormat_Utf16LE, font->faceNameChar, sizeof font->faceNameChar,
                     GetCharCodeFormat());

  if ((edgeSize <= 4 || MakeFontEdgeBrush(font) == 0) && FontGdi_CreateFont(settings, font, 0) == 0 &&
      CreateFontToHandle(settings, font, asyncFlag) == 0)
    return 0;
  FontGdi_DeleteFontObject(font);
  DXFREE(font->fontDataBlock);
  font->fontDataBlock = nullptr;
  font->kerningPairs = nullptr;
  font->fontDataCodeTable = font->fontDataBigCodes = nullptr;
  font->fontDataGlyphs = nullptr;
  font->fontDataImage = font->fontDataHeader = font->fontDataImages = nullptr;
  font->fontDataDecodeBuffer = nullptr;
  return -1;
}

int FontData_GetGlyph(FontHandleData* font, FontGlyph* cell, std::uint32_t code, std::uint32_t variationSelector,
                      int markDirty) {
  if (variationSelector != 0) return -1;
  const FontDataGlyph* g = nullptr;
  if (code <= 0xFFFF) {
    g = font->fontDataCodeTable[code];
  } else {
    for (int i = 0; i < font->fontDataBigCodeCount && g == nullptr; ++i)
      if (font->fontDataBigCodes[i]->code == code) g = font->fontDataBigCodes[i];
  }
  if (g == nullptr) return -1;
  const bool blank = g->width == 0 || g->height == 0;
  const std::uint8_t* pixels = nullptr;
  if (!blank) {
    pixels = font->fontDataImages + g->imageOffset;
    if (g->compressed != 0) {
      const std::int64_t decoded = Archive_DecodeLZChecked(pixels, font->fontDataImagesSize - g->imageOffset, nullptr);
      if (decoded < 0 || static_cast<std::uint64_t>(decoded) > font->fontDataDecodeSize ||
          Archive_DecodeLZChecked(pixels, font->fontDataImagesSize - g->imageOffset, font->fontDataDecodeBuffer) !=
              decoded)
        return -1;
      pixels = font->fontDataDecodeBuffer;
    }
  }
  return RasterizeGlyph(font, cell, code, 0, blank ? 1 : 0, font->glyphLevelKind, pixels, g->width, g->height,
                        static_cast<int>(g->pitch), g->originX, g->top, g->advance, markDirty);
}

FontBaseInfo FontData_HeaderBaseInfo(const FontHandleData* font) {
  if (font->fontDataHeader == nullptr) return FontBaseInfo{};
  return ReadBaseInfo(font->fontDataHeader + kBaseOffset);
}

}  // namespace GameLib
