// Graph handles: the record of a graph, the image it shows, the cutting of
// device images into textures and of graphs into draw pieces, sub-graphs,
// deletion and the getters and creation settings.
#include "DxGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxBaseImageLoad.h"
#include "DxGraphicsBackend.h"
#include "DxGraphicsDispatch.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "DxSystem.h"
#include "DxThread.h"
#include "RuDSyncLoad.h"

namespace GameLib {

namespace {

// Shared scratch buffers of the back ends and the software path.
struct WorkBuffer {
  // Owned here: Graphics_ReserveWorkBuffer may move the block when it grows, so a pointer fetched
  // earlier must be fetched again after a reserve.
  void* data;
  // Bytes held in data; 0 goes with a null pointer.
  int size;
};
// Indexed 0 to 2. Graphics_ReserveWorkBuffer and Graphics_GetWorkBuffer test those bounds as plain
// numbers, so a change of the array size must reach both.
WorkBuffer workBuffers[3];

// Counts the levels down to 1x1, halving both sides, rounding down and holding the shorter side at
// 1. 256x64 takes eight halvings and gives 9 levels; 5x3 goes to 2x1 and 1x1 and gives 3.
int FullMipChain(int width, int height) {
  int levels = 1;
  while (width > 1 || height > 1) {
    width = std::max(1, width / 2);
    height = std::max(1, height / 2);
    ++levels;
  }
  return levels;
}

// Reaches the record without regard to a pending load, unlike GetGraphHandleData with its default,
// so the set-up code can use it on a graph that is still loading. Other handle types and negative
// values give null. The pointer goes stale once Handle_ResizeData moves the record.
GraphHandleData* GraphDataOf(int handle) {
  if (handle < 0 || HandleTypeOf(handle) != HandleType_Graph) return nullptr;
  return reinterpret_cast<GraphHandleData*>(Handle_GetData(handle));
}

// The flag was fixed when the image was set up, so an image is released by the rules it was made
// with.
bool IsDeviceImage(const GraphImageOrig* image) { return image->desc.deviceImage != 0; }

// Drops one reference of an image; the last one frees it.
void ReleaseImage(GraphImageOrig* image) {
  if (image == nullptr || --image->refCount > 0) return;
  // Set-up stores -1 here before any step that can fail: in the zeroed block the field would be 0,
  // which passes this test.
  if (image->movieHandle >= 0) Handle_Delete(image->movieHandle);
  if (IsDeviceImage(image)) {
    Graphics_ReleaseImageTextures(image);
  } else {
    MemImg_Release(&image->softImage);
  }
  // The texture piece list lies in the same block behind the record, so this one call frees both.
  DXFREE(image);
}

// Cuts the image into texture pieces: columns by rows, each at the sum of
// the sizes left of and above it. -1 when the image needs too many.
int LayoutTexturePieces(const GraphSetupParams& params, const TextureFormatDesc& desc, int width, int height,
                        GraphTexturePiece* out, int capacity) {
  int widths[kMaxTexturePieces];
  int heights[kMaxTexturePieces];
  // Formats 1 to 7 are stored in 4x4 blocks, which keeps the listed sizes from going below 4.
  const int blockCompressed = desc.specialFormat >= 1 && desc.specialFormat <= 7 ? 1 : 0;
  const int columns = Graphics_ListTexturePieceSizes(width, widths, 1, 0, params.maxTextureSize, blockCompressed);
  const int rows = Graphics_ListTexturePieceSizes(height, heights, 1, 0, params.maxTextureSize, blockCompressed);
  // The count is the product of both axes: 3 columns and 2 rows need 6 entries. Either axis
  // failing gives 0 or less and ends here too.
  if (columns <= 0 || rows <= 0 || columns * rows > capacity) return -1;
  int count = 0;
  int y = 0;
  for (int r = 0; r < rows; ++r) {
    int x = 0;
    for (int c = 0; c < columns; ++c) {
      // The covered width and height stay 0 here; Graphics_SetupGraphHandle fills them in by
      // clipping the texture to the image.
      out[count++] = GraphTexturePiece{nullptr, x, y, 0, 0, widths[c], heights[r]};
      x += widths[c];
    }
    y += heights[r];
  }
  if (GraphicsSystemFlags.squareTexturesOnly == 0) return count;
  // Square-only devices: an oblong texture keeps the square at its origin
  // (side = its smaller dimension); the remainder along the long side
  // becomes extra squares of the same side, listed after all the others.
  const int firstCount = count;
  // Runs over the first pieces only, since the squares appended below are already square. A 256x64
  // texture keeps 64x64 at its origin and adds three squares at offsets 64, 128 and 192.
  for (int i = 0; i < firstCount; ++i) {
    GraphTexturePiece& piece = out[i];
    const int side = std::min(piece.textureWidth, piece.textureHeight);
    const int along = std::max(piece.textureWidth, piece.textureHeight);
    const bool wide = piece.textureWidth > piece.textureHeight;
    piece.textureWidth = piece.textureHeight = side;
    for (int offset = side; offset < along; offset += side) {
      // The test before the grid was filled counted columns by rows only; the extra squares can
      // still overrun the array.
      if (count >= capacity) return -1;
      out[count++] =
          GraphTexturePiece{nullptr, piece.x + (wide ? offset : 0), piece.y + (wide ? 0 : offset), 0, 0, side, side};
    }
  }
  return count;
}

int DeleteGraphCallback(HandleHeader* data);
void DumpGraphCallback(HandleHeader* data);

}  // namespace

// Turns a 0xRRGGBB key into the pixel form of a software image: 0xFF00FF becomes 0xFFFF00FF at 32
// bits and 0xF81F at 16 bits.
std::uint32_t SoftTransparentValue(std::uint32_t color, bool thirtyTwoBits) {
  // A 32-bit key carries the fourth byte that converted pixels and the
  // screen's packing have, so that a fill with it looks like them; the key
  // test itself compares only the colour bytes, since other writers leave
  // other values in the fourth byte.
  if (thirtyTwoBits) return (color & 0x00FFFFFFu) | 0xFF000000u;
  return Rgb565FromRgb888((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

// ---- Set-up records -----------------------------------------------------------------------

void Graphics_InitGraphSetupParams(GraphSetupParams* params) {
  *params = GraphSetupParams{};
  // The reset above overwrites any array pointer without freeing it, so the record passed in must
  // be new or already released. Settings are copied by value: changing them later does not touch a
  // graph being made from this record.
  const GraphCreateSettingsRecord& settings = GraphCreateSettings;
  params->transparentColor = settings.transparentColor;
  params->colorBits = settings.colorBits;
  params->alphaTest = settings.alphaTest;
  params->passThrough5 = 1;
  params->drawableDepthBuffer = 1;
  params->optionAOff = settings.optionAOff;
  params->optionBOff = settings.optionBOff;
  // With option C switched off, the graph outlives DeleteAllGraphs until shutdown begins;
  // KeepGraph reads the flag.
  params->keepUntilShutdown = settings.optionCOff;
  params->reuseHandle = settings.reuseHandle;
  // The next divided load takes its handle values from a copy of the list.
  if (settings.dividedHandles != nullptr && settings.dividedHandleCount > 0 &&
      settings.dividedHandleCount <= kMaxGraphHandles) {
    const int bytes = settings.dividedHandleCount * static_cast<int>(sizeof(std::int32_t));
    params->dividedHandles = static_cast<std::int32_t*>(DXALLOC(static_cast<std::uint32_t>(bytes)));
    // Lack of memory is logged but does not stop the load: the pointer stays null and the count is
    // left alone, as when no values were given.
    if (params->dividedHandles == nullptr) {
      AddLogFormatUTF16(u"分割画像グラフィックハンドル値指定用配列のメモリ %dbyte の確保に失敗しました", bytes);
    } else {
      // The copy belongs to params, so each call of this function needs a later
      // Graphics_ReleaseGraphSetupParams.
      std::memcpy(params->dividedHandles, settings.dividedHandles, static_cast<std::size_t>(bytes));
      params->dividedHandleCount = settings.dividedHandleCount;
    }
  }
}

// Takes fixed values instead of GraphCreateSettings, so a caller's transparent colour or options
// do not leak into screens. Alpha goes into two fields because the format description of a
// drawable graph reads drawableAlpha, not alphaChannel.
void Graphics_InitScreenSetupParams(GraphSetupParams* params, int colorBits, int alpha) {
  *params = GraphSetupParams{};
  params->transparentColor = 0xFF00FF;
  params->colorBits = colorBits;
  params->alphaChannel = alpha;
  params->drawable = 1;
  params->drawableAlpha = alpha;
  params->drawableMipLevels = 1;
  params->optionAOff = 1;
  params->furtherSwitch = 1;
}

// Also independent of GraphCreateSettings, but for a texture that is only read from. When both
// alpha and alphaTest are set, the description of a device image drops the alpha test.
void Graphics_InitTextureSetupParams(GraphSetupParams* params, int colorBits, int alpha, int alphaTest) {
  *params = GraphSetupParams{};
  params->transparentColor = 0xFF00FF;
  params->colorBits = colorBits;
  params->alphaChannel = alpha;
  params->alphaTest = alphaTest;
  params->passThrough5 = 1;
  params->mipLevels = 1;
  params->optionAOff = 1;
  params->furtherSwitch = 1;
}

// Clearing the pointer and the count makes a second call do nothing, and lets callers release a
// record that got no array.
void Graphics_ReleaseGraphSetupParams(GraphSetupParams* params) {
  if (params->dividedHandles != nullptr) DXFREE(params->dividedHandles);
  params->dividedHandles = nullptr;
  params->dividedHandleCount = 0;
}

// Resolves a request into the one record that both the format index and the texture creation work
// from. Later blocks override earlier ones: first drawable or not, then the software or device
// rules, and within the device rules blend graph, render target and palette in that order. Moving
// a block changes which request wins.
int Graphics_SetupTextureFormatDesc(TextureFormatDesc* desc, const GraphSetupParams& params, int deviceImage, int width,
                                    int height, int alpha, int palette, int paletteBits, int specialFormat,
                                    int mipLevels) {
  TextureFormatDesc d{};
  d.deviceImage = deviceImage != 0 ? 1 : 0;
  d.cubeMap = static_cast<std::uint8_t>(params.cubeMap);
  d.passThrough5 = static_cast<std::uint8_t>(params.passThrough5);
  d.passThrough6 = static_cast<std::uint8_t>(params.passThrough6);
  d.passThrough7 = static_cast<std::uint8_t>(params.passThrough7);
  d.specialFormat = static_cast<std::uint8_t>(specialFormat);
  int levels = mipLevels;
  // The value -1 has two stages: as an argument it defers to params, and in params it asks for the
  // full chain. With both at -1, a 256x64 graph gets 9 levels.
  if (levels == -1) levels = params.mipLevels == -1 ? FullMipChain(width, height) : params.mipLevels;
  // Even a texture without mipmaps has its base level.
  if (levels == 0) levels = 1;
  d.mipLevels = static_cast<std::uint8_t>(levels);
  // Render targets take their alpha from drawableAlpha and ignore the alpha argument. Clearing
  // blendGraph here means that drawable wins when both are asked for.
  if (params.drawable != 0) {
    d.drawable = 1;
    d.alphaChannel = static_cast<std::uint8_t>(params.drawableAlpha);
    d.mipLevels = 1;
    d.blendGraph = 0;
    d.passThrough5 = 0;
  } else {
    d.alphaChannel = static_cast<std::uint8_t>(alpha);
    d.alphaTest = static_cast<std::uint8_t>(params.alphaTest);
    d.blendGraph = static_cast<std::uint8_t>(params.blendGraph);
  }
  // A software image has none of the device features, so their fields are zeroed rather than
  // carried along, whatever was requested. It can be drawn into unless it is a blend graph.
  if (d.deviceImage == 0) {
    d.colorBits = static_cast<std::uint8_t>(params.colorBits != 0 ? params.colorBits : GetScreenColorBits());
    d.palette = static_cast<std::uint8_t>(palette);
    d.softwareImage = 1;
    d.drawable = d.blendGraph != 0 ? 0 : 1;
    d.cubeMap = d.passThrough5 = 0;
    d.specialFormat = d.mipLevels = d.alphaTest = d.floatChannels = 0;
    d.channelCount = d.channelBits = d.multisampleCount = d.multisampleQuality = 0;
  } else {
    // An explicit depth wins; otherwise alpha asks for 32 bits, and only a graph without alpha
    // follows the screen. An alpha graph on a 16-bit screen is therefore 32 bits deep.
    d.colorBits = static_cast<std::uint8_t>(params.colorBits != 0 ? params.colorBits
                                            : d.alphaChannel != 0 ? 32
                                                                  : GetScreenColorBits());
    d.channelCount = static_cast<std::uint8_t>(params.channelCount);
    // Without a channel count the channel bits stay 0, and the format index then goes by
    // colorBits.
    if (params.channelCount > 0) d.channelBits = static_cast<std::uint8_t>(params.channelBits);
    d.floatChannels = static_cast<std::uint8_t>(params.floatChannels);
    // Full alpha and the one-key alpha test exclude each other; alpha wins.
    if (d.alphaChannel != 0) d.alphaTest = 0;
    // A blend graph on a device is held to 32 bits with alpha, whatever depth was asked for.
    if (d.blendGraph != 0) {
      d.colorBits = 32;
      d.alphaChannel = 1;
      d.drawable = 0;
      d.alphaTest = 0;
    }
    // Replaces the mip count and channel layout set above with the render target's own.
    // channelBits is shared by both kinds of graph, but counts here only together with
    // drawableChannelCount.
    if (d.drawable != 0) {
      d.mipLevels = static_cast<std::uint8_t>(std::max(1, params.drawableMipLevels));
      d.channelCount = static_cast<std::uint8_t>(params.drawableChannelCount);
      d.channelBits = static_cast<std::uint8_t>(params.drawableChannelCount > 0 ? params.channelBits : 0);
      d.floatChannels = static_cast<std::uint8_t>(params.drawableFloat);
      d.multisampleCount = static_cast<std::uint8_t>(params.multisampleCount);
      d.multisampleQuality = static_cast<std::uint8_t>(params.multisampleQuality);
    }
    // Comes last because a palette image's depth is that of its index, not of its colours: 4 bits
    // when asked for, otherwise 8.
    if (palette != 0) {
      d.palette = 1;
      d.colorBits = paletteBits == 4 ? 4 : 8;
    }
  }
  *desc = d;
  return 0;
}

// Gives the row of textureColorData that describes a format. The numbers here and in
// BuildTextureColorData form one scheme and must change together. The tests run from the most
// special to the plainest: special formats, one or two channels, palettes, render targets, then
// ordinary colour. Special format 1 gives 12 and 11 gives 22.
int Graphics_GetTextureFormatIndex(const TextureFormatDesc& d) {
  if (d.specialFormat >= 1 && d.specialFormat <= 11) return 11 + d.specialFormat;
  // Render-target rows repeat the channel rows 14 further on: one 8-bit channel is 27 as a texture
  // and 41 as a target.
  const int drawableAdd = d.drawable != 0 ? 14 : 0;
  const int bits = d.channelBits != 0 ? d.channelBits : d.colorBits;
  if (d.channelCount == 1) {
    if (d.floatChannels == 0) return (bits < 16 ? 27 : 28) + drawableAdd;
    return (bits < 32 ? 29 : 30) + drawableAdd;
  }
  if (d.channelCount == 2) {
    if (d.floatChannels == 0) {
      // Without channelBits the depth covers both channels together, so the limit doubles: 32
      // colour bits are two channels of 16 and give row 32.
      const bool low = d.channelBits != 0 ? d.channelBits < 16 : d.colorBits < 32;
      return (low ? 31 : 32) + drawableAdd;
    }
    const bool low = d.channelBits != 0 ? d.channelBits < 32 : d.colorBits < 64;
    return (low ? 33 : 34) + drawableAdd;
  }
  // Palette formats pair up by depth: no transparency is 0 and 1, alpha 2 and 3, alpha test 4 and
  // 5, with the 4-bit form first.
  if (d.colorBits == 4) return d.alphaChannel != 0 ? 2 : d.alphaTest != 0 ? 4 : 0;
  if (d.colorBits == 8) return d.alphaChannel != 0 ? 3 : d.alphaTest != 0 ? 5 : 1;
  // Four channels of 32 bits make 128, so either field can ask for the wide float format.
  const bool wideFloat = d.channelBits >= 32 || d.colorBits == 128;
  // The order matters: float goes before deep integer, and that before alpha. Alpha gives row 37
  // at every depth, so a 16-bit target with alpha ends up with 32 bits.
  if (d.drawable != 0) {
    if (d.floatChannels != 0) return wideFloat ? 40 : 39;
    if (d.channelBits > 8) return 38;
    if (d.alphaChannel != 0 || d.alphaTest != 0) return 37;
    return d.colorBits == 16 ? 35 : 36;
  }
  if (d.floatChannels != 0) return wideFloat ? 26 : 25;
  if (d.channelBits > 8) return 24;
  // Each base is the 16-bit row and the next one its 32-bit partner: alpha gives 8 or 9, alpha
  // test 10 or 11, neither 6 or 7. Every depth other than 16 takes the 32-bit row.
  const int base = d.alphaChannel != 0 ? 8 : d.alphaTest != 0 ? 10 : 6;
  return d.colorBits == 16 ? base : base + 1;
}

// Covers one axis with texture sizes and returns how many it listed, or -1 for an empty size or
// too many pieces. With a null out it only counts, working in a local list. A single texture is
// preferred; otherwise the largest size that fits is laid down first and the remainder gets
// smaller ones.
int Graphics_ListTexturePieceSizes(int size, int* out, int singleAllowed, int powerOfTwoForced, int maxSize,
                                   int blockCompressed) {
  int local[kMaxTexturePieces];
  int* list = out != nullptr ? out : local;
  const int minimum = blockCompressed != 0 ? 4 : 1;
  // A maxSize of 0 means the device's own limit. It also decides below whether the screen width
  // may allow a single texture.
  const int maximum = maxSize != 0 ? maxSize : Graphics_MaxTextureSize();
  if (size <= 0) return -1;
  // Where textures may have any size, the size is used as it is, rounded up to whole blocks for
  // block formats: 301 becomes 304.
  if (powerOfTwoForced == 0 && GraphicsSystemFlags.textureSizeRule != 0 && size <= maximum) {
    list[0] = blockCompressed != 0 ? (size + 3) / 4 * 4 : size;
    return 1;
  }
  if (size <= minimum) {
    list[0] = minimum;
    return 1;
  }
  // Halves the limit until it no longer exceeds the size: with a limit of 1024, a size of 300
  // gives 256.
  int e = maximum;
  while (e > minimum && e > size) e /= 2;
  int screenWidth = 0;
  GetMainScreenSize(&screenWidth, nullptr);
  // One texture, rounded up, when the caller allows it or the size is within the screen's width:
  // 300 gives 512, while an exact 256 stays 256. A size whose doubled step would pass the limit
  // goes on to be split.
  if ((singleAllowed != 0 || (maxSize == 0 && size <= screenWidth)) && 2 * e <= maximum) {
    list[0] = e == size ? e : 2 * e;
    return 1;
  }
  int count = 0;
  int rest = size;
  for (;;) {
    // Tested before the write, since the caller's array holds kMaxTexturePieces entries.
    if (count >= kMaxTexturePieces) return -1;
    list[count++] = e;
    rest -= e;
    if (rest <= 0) break;
    // When more than three quarters of another piece is left, doubling the last piece is enough to
    // finish. With a limit of 1024, a size of 1500 gives 1024, then 256 with 220 left; 220 is over
    // 192, so the 256 becomes 512 and the list is 1024, 512.
    if (rest > e * 3 / 4 && e < maximum) {
      list[count - 1] = 2 * e;
      break;
    }
    while (e > rest && e > minimum) e /= 2;
  }
  // Two equal pieces at the end merge when the doubled size is allowed. With 4-pixel blocks and no
  // single texture allowed, a size of 7 gives 4 and 4, returned as one 8.
  if (count >= 2 && list[count - 1] == list[count - 2] && 2 * list[count - 1] <= maximum) {
    list[count - 2] *= 2;
    --count;
  }
  return count;
}

// ---- Texture colour data ------------------------------------------------------------------------

namespace {

// Indexed by Graphics_GetTextureFormatIndex. Rows that BuildTextureColorData does not write, such
// as the palette rows 0 to 5, keep their initial contents.
ColorData textureColorData[kTextureColorDataRows];
bool textureColorDataBuilt = false;

// Fills the rows in the numbering that Graphics_GetTextureFormatIndex returns.
void BuildTextureColorData() {
  struct Masks {
    int bits;
    std::uint32_t r, g, b, a;
  };
  constexpr Masks kR5G6B5{16, 0xF800, 0x07E0, 0x001F, 0};
  constexpr Masks kX8R8G8B8{32, 0xFF0000, 0xFF00, 0xFF, 0};
  constexpr Masks kA4R4G4B4{16, 0x0F00, 0x00F0, 0x000F, 0xF000};
  constexpr Masks kA8R8G8B8{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
  constexpr Masks kA1R5G5B5{16, 0x7C00, 0x03E0, 0x001F, 0x8000};
  // A channel count of 0 leaves the layout to the masks; the channels helper below does the
  // reverse and passes empty masks.
  auto masks = [](int row, const Masks& m) {
    ColorData_SetFromMasks(&textureColorData[row], m.bits, m.r, m.g, m.b, m.a, 0, 0, 0);
  };
  // The total depth is the product, so four channels of 16 bits make a 64-bit pixel.
  auto channels = [](int row, int count, int bits, int isFloat) {
    ColorData_SetFromMasks(&textureColorData[row], count * bits, 0, 0, 0, 0, count, bits, isFloat);
  };
  masks(6, kR5G6B5);
  masks(7, kX8R8G8B8);
  masks(8, kA4R4G4B4);
  masks(9, kA8R8G8B8);
  masks(10, kA1R5G5B5);
  masks(11, kA8R8G8B8);
  // The special formats borrow the 32-bit layout for their masks, then get their own code and
  // depth. Both fields must be written after ColorData_SetFromMasks, which fills the same row.
  for (int code = 1; code <= 11; ++code) {
    ColorData& row = textureColorData[11 + code];
    ColorData_SetFromMasks(&row, 32, kA8R8G8B8.r, kA8R8G8B8.g, kA8R8G8B8.b, kA8R8G8B8.a, 0, 0, 0);
    row.FormatCode = static_cast<std::uint8_t>(code);
    row.ColorBits = static_cast<std::uint8_t>(code == 1 ? 4 : 8);
  }
  // Channel formats, then their render-target twins 14 rows further on.
  for (int drawable = 0; drawable <= 14; drawable += 14) {
    channels(24 + drawable, 4, 16, 0);
    channels(25 + drawable, 4, 16, 1);
    channels(26 + drawable, 4, 32, 1);
    // Pair 0 is one channel (rows 27 to 30) and pair 1 is two (31 to 34), each in the order 8-bit,
    // 16-bit, 16-bit float, 32-bit float that the index function counts on.
    for (int pair = 0; pair < 2; ++pair) {
      const int first = 27 + pair * 4 + drawable;
      channels(first, pair + 1, 8, 0);
      channels(first + 1, pair + 1, 16, 0);
      channels(first + 2, pair + 1, 16, 1);
      channels(first + 3, pair + 1, 32, 1);
    }
  }
  // Render-target colour formats.
  masks(35, kR5G6B5);
  masks(36, kX8R8G8B8);
  masks(37, kA8R8G8B8);
  textureColorDataBuilt = true;
}

}  // namespace

// Builds the table on first use. The result points into a static table, so the caller must not
// free it.
const ColorData* Graphics_GetTextureColorData(int index) {
  if (index < 0 || index >= kTextureColorDataRows) return nullptr;
  if (!textureColorDataBuilt) BuildTextureColorData();
  return &textureColorData[index];
}

// Goes through the same index function as real graphs, so the answer matches what an ordinary,
// non-drawable graph would get. Alpha beats alphaTest: both set at 32 bits give row 9. Float gives
// row 25 at either depth.
const ColorData* LookupTextureColorData(int alpha, int alphaTest, int floatChannels, int thirtyTwoBits) {
  TextureFormatDesc desc{};
  desc.colorBits = static_cast<std::uint8_t>(thirtyTwoBits != 0 ? 32 : 16);
  desc.alphaChannel = static_cast<std::uint8_t>(alpha != 0 ? 1 : 0);
  desc.alphaTest = static_cast<std::uint8_t>(alphaTest != 0 ? 1 : 0);
  desc.floatChannels = static_cast<std::uint8_t>(floatChannels != 0 ? 1 : 0);
  return Graphics_GetTextureColorData(Graphics_GetTextureFormatIndex(desc));
}

// ---- Setting graphs up ------------------------------------------------------------------------

int Graphics_SetupGraphHandle(const GraphSetupParams& params, int graph, int width, int height, int alpha, int palette,
                              int paletteBits, int specialFormat, int mipLevels) {
  // The steps run in a fixed order: describe the format, cut the pieces, allocate the image,
  // create its textures or memory image, build the draw pieces. Cutting comes before allocating
  // because the piece count sets the size of the block.
  GraphHandleData* data = GraphDataOf(graph);
  if (data == nullptr || width <= 0 || height <= 0) return -1;
  const int device = Graphics_IsDeviceDrawing();
  TextureFormatDesc desc;
  Graphics_SetupTextureFormatDesc(&desc, params, device, width, height, alpha, palette, paletteBits, specialFormat,
                                  mipLevels);

  GraphTexturePiece pieces[kMaxTexturePieces];
  // Stays 0 for the software renderer, whose image block is then the record alone.
  int pieceCount = 0;
  if (device != 0) {
    // Nothing has been allocated yet, so a size that cannot be cut just returns.
    pieceCount = LayoutTexturePieces(params, desc, width, height, pieces, kMaxTexturePieces);
    if (pieceCount <= 0) return -1;
    // A render target must be one texture.
    if (desc.drawable != 0 && pieceCount > 1) return -1;
  }

  // One zeroed block holds the record and its pieces behind it. It is separate from the handle's
  // data, because sub-graphs share it and the handle's data can move.
  auto* image = static_cast<GraphImageOrig*>(
      DXCALLOC(sizeof(GraphImageOrig) + static_cast<std::size_t>(pieceCount) * sizeof(GraphTexturePiece)));
  if (image == nullptr) {
    AddLogTextUTF16(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    return -1;
  }
  image->pieces = reinterpret_cast<GraphTexturePiece*>(image + 1);
  data->image = image;
  image->movieHandle = -1;
  image->desc = desc;
  image->transparentColor = params.transparentColor;
  image->width = width;
  image->height = height;
  // The reference of this graph; each sub-graph adds one more.
  image->refCount = 1;
  data->keepAlways = params.keepAlways;
  data->keepUntilShutdown = params.keepUntilShutdown;
  data->useX = data->useY = 0;
  data->useXF = data->useYF = 0.0f;
  data->width = width;
  data->height = height;
  data->widthF = static_cast<float>(width);
  data->heightF = static_cast<float>(height);

  // Detaches the image from the handle before releasing it. The caller deletes the handle after a
  // failure, and DeleteGraphCallback would otherwise release the same image a second time.
  auto fail = [&]() {
    data->image = nullptr;
    ReleaseImage(image);
    return -1;
  };

  if (device != 0) {
    image->formatIndex = Graphics_GetTextureFormatIndex(desc);
    image->mipLevels = desc.mipLevels;
    image->pieceCount = pieceCount;
    for (int i = 0; i < pieceCount; ++i) {
      GraphTexturePiece piece = pieces[i];
      // A 300-pixel image in a 512-pixel texture covers 300 of it. A square lying wholly past the
      // image's edge would go negative and is held at 0, so it overlaps no graph later.
      piece.width = std::max(0, std::min(piece.textureWidth, width - piece.x));
      piece.height = std::max(0, std::min(piece.textureHeight, height - piece.y));
      image->pieces[i] = piece;
    }
    if (desc.drawable != 0 && params.drawableDepthBuffer != 0) {
      image->hasDepthBuffer = 1;
      // Depth formats are numbered 1 for 24 bits and 2 for 32; any other request falls back to 0.
      image->depthFormat = params.depthBufferBits == 24 ? 1 : params.depthBufferBits == 32 ? 2 : 0;
    }
    // The call gets nothing but the image, so the format index, mip count and piece list must be
    // complete by now.
    if (Graphics_CreateImageTextures(image) < 0) return fail();
  } else if (desc.blendGraph != 0) {
    if (MemImg_Setup(&image->softImage, width, height, -1, 0, MEMIMG_FORMAT_CHANNEL8, 0, 0, 0, nullptr) < 0) {
      AddLogTextUTF16(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
      return fail();
    }
  } else {
    const bool thirtyTwo = desc.colorBits > 16;
    // A palette image's pixels are indices, so a packed colour makes no sense as their key.
    const std::uint32_t transparent =
        desc.palette != 0 ? kNoPaletteIndex : SoftTransparentValue(image->transparentColor, thirtyTwo);
    // Software formats use the rows from 51: 16 bits, 16 with alpha, 32, 32 with alpha.
    image->formatIndex = (thirtyTwo ? 53 : 51) + (desc.alphaChannel != 0 ? 1 : 0);
    // Without a run table or premultiplied copy: a graph's pixels are
    // rewritten by fills, captures, copies, draws into it and filters, none
    // of which keeps those in step, so a whole draw keys pixel by pixel like
    // a clipped one.
    if (MemImg_Setup(&image->softImage, width, height, -1, transparent,
                     thirtyTwo ? MEMIMG_FORMAT_XRGB8888 : MEMIMG_FORMAT_RGB565, desc.palette, desc.alphaChannel, 0,
                     nullptr) < 0) {
      AddLogTextUTF16(u"メモリイメージの作成に失敗しました\n");
      return fail();
    }
  }
  if (Graphics_BuildDrawPieces(graph, 0) < 0) {
    // Building the draw pieces can resize and so move the record, so the old pointer is not used
    // for the undo.
    data = GraphDataOf(graph);
    if (data != nullptr) data->image = nullptr;
    ReleaseImage(image);
    return -1;
  }
  return 0;
}

// Derives what is drawn from the graph's rectangle in its image, so the use position and size must
// be set first and it must run again after they change. A software graph gets a view into the
// shared image; a device graph gets one draw piece for each texture piece it overlaps. floatForm
// chooses which set of fields is read.
int Graphics_BuildDrawPieces(int graph, int floatForm) {
  GraphHandleData* data = GraphDataOf(graph);
  if (data == nullptr || data->image == nullptr) return -1;
  GraphImageOrig* image = data->image;
  if (!IsDeviceImage(image)) {
    // Drops the view of an earlier build before the record is cleared and filled again.
    MemImg_Release(&data->softImage);
    std::memset(&data->softImage, 0, sizeof(data->softImage));
    MemImg_MakeSubImage(&data->softImage, &image->softImage, data->useX, data->useY, data->width, data->height);
    // Readiness of the view stands in for a result, since the return value of the sub-image call
    // is not looked at.
    return MemImg_IsReady(&data->softImage) ? 0 : -1;
  }

  // Which texture pieces the graph's rectangle overlaps.
  bool marked[kMaxTexturePieces] = {};
  int count = 0;
  for (int i = 0; i < image->pieceCount && i < kMaxTexturePieces; ++i) {
    const GraphTexturePiece& p = image->pieces[i];
    bool overlaps;
    if (floatForm != 0) {
      overlaps =
          data->useXF < static_cast<float>(p.x + p.width) && static_cast<float>(p.x) < data->useXF + data->widthF &&
          data->useYF < static_cast<float>(p.y + p.height) && static_cast<float>(p.y) < data->useYF + data->heightF;
    } else {
      // Edges that only touch do not overlap: a graph starting at 256 does not mark a piece
      // covering 0 to 256.
      overlaps = data->useX < p.x + p.width && p.x < data->useX + data->width && data->useY < p.y + p.height &&
                 p.y < data->useY + data->height;
    }
    if (overlaps) {
      marked[i] = true;
      ++count;
    }
  }
  // Up to kGraphInlineDrawPieces fit in the record as registered; a graph over more textures needs
  // a larger one. The record is only grown, so a later build with fewer pieces keeps the space.
  if (count > kGraphInlineDrawPieces) {
    const int size =
        static_cast<int>(sizeof(GraphHandleData) + static_cast<std::size_t>(count) * sizeof(GraphDrawPiece));
    if (data->header.DataSize < size) {
      if (Handle_ResizeData(graph, size) < 0) {
        AddLogTextUTF16(u"画像描画情報格納用メモリの確保に失敗しました\n");
        return -1;
      }
      // Resizing may move the record, so the pointer is fetched again. The image pointer stays
      // good because the image has its own block.
      data = GraphDataOf(graph);
    }
  }
  // A graph that touches no texture could not be drawn, so this counts as a failure and not as an
  // empty success.
  if (count == 0) {
    AddLogTextUTF16(u"テクスチャ描画情報の作成に失敗しました\n");
    return -1;
  }

  // One axis of a piece: destination and source offsets and the length.
  struct Span {
    // dest counts from the graph's own edge, src from the edge of the texture piece.
    float dest, src, length;
  };
  // A graph at 200 with length 200 over pieces starting at 0 and 256, each 256 long, gives dest 0,
  // src 200, length 56 for the first and dest 56, src 0, length 144 for the second.
  auto span = [](float graphStart, float graphLength, float pieceStart, float pieceLength) {
    if (graphStart >= pieceStart) {
      return Span{0.0f, graphStart - pieceStart,
                  std::min(graphStart + graphLength, pieceStart + pieceLength) - graphStart};
    }
    return Span{pieceStart - graphStart, 0.0f, std::min(pieceLength, graphStart + graphLength - pieceStart)};
  };
  // Integer length of a float span: one more when the fraction is above
  // 0.01, never past the piece's covered area.
  auto lengthOf = [](float length, int src, int covered) {
    // 10.005 stays 10, as rounding noise would otherwise add a column, while 10.5 becomes 11. The
    // limit keeps that extra pixel inside the image.
    int whole = static_cast<int>(length);
    if (length - static_cast<float>(whole) > 0.01f) ++whole;
    return std::min(whole, covered - src);
  };

  const float gx = floatForm != 0 ? data->useXF : static_cast<float>(data->useX);
  const float gy = floatForm != 0 ? data->useYF : static_cast<float>(data->useY);
  const float gw = floatForm != 0 ? data->widthF : static_cast<float>(data->width);
  const float gh = floatForm != 0 ? data->heightF : static_cast<float>(data->height);
  // Taken after the possible resize, as it depends on where the record now lies.
  GraphDrawPiece* out = GraphDrawPieces(data);
  int n = 0;
  for (int i = 0; i < image->pieceCount && i < kMaxTexturePieces; ++i) {
    if (!marked[i]) continue;
    GraphTexturePiece* tp = &image->pieces[i];
    const Span sx = span(gx, gw, static_cast<float>(tp->x), static_cast<float>(tp->width));
    const Span sy = span(gy, gh, static_cast<float>(tp->y), static_cast<float>(tp->height));
    GraphDrawPiece& dp = out[n++];
    dp = GraphDrawPiece{};
    dp.destXF = sx.dest;
    dp.destYF = sy.dest;
    dp.srcXF = sx.src;
    dp.srcYF = sy.src;
    dp.widthF = sx.length;
    dp.heightF = sy.length;
    dp.destX = static_cast<int>(sx.dest);
    dp.destY = static_cast<int>(sy.dest);
    dp.srcX = static_cast<int>(sx.src);
    dp.srcY = static_cast<int>(sy.src);
    if (floatForm != 0) {
      dp.width = lengthOf(sx.length, dp.srcX, tp->width);
      dp.height = lengthOf(sy.length, dp.srcY, tp->height);
    } else {
      dp.width = static_cast<int>(sx.length);
      dp.height = static_cast<int>(sy.length);
    }
    // Texture coordinates are fractions of the whole texture, not of its covered part: the right
    // edge of a 300-pixel image in a 512-pixel texture is at about 0.586.
    const float tw = static_cast<float>(tp->textureWidth);
    const float th = static_cast<float>(tp->textureHeight);
    const float x0 = dp.destXF, y0 = dp.destYF, x1 = dp.destXF + dp.widthF, y1 = dp.destYF + dp.heightF;
    const float u0 = dp.srcXF / tw, v0 = dp.srcYF / th;
    const float u1 = (dp.srcXF + dp.widthF) / tw, v1 = (dp.srcYF + dp.heightF) / th;
    // The corners go top left, top right, bottom left, bottom right.
    dp.vertices[0] = {x0, y0, u0, v0};
    dp.vertices[1] = {x1, y0, u1, v0};
    dp.vertices[2] = {x0, y1, u0, v1};
    dp.vertices[3] = {x1, y1, u1, v1};
    for (int c = 0; c < 4; ++c) {
      const GraphVertex& v = dp.vertices[c];
      // Tests the corner against the line from the graph's bottom left to its top right. In a
      // 100x100 graph the point (30, 60) gives 1, since 60 is not below the line's 70; points on
      // the line count as above. The division needs a width over 0, which both ways of setting a
      // graph up demand.
      dp.aboveDiagonal[c] = v.y <= data->heightF - v.x * data->heightF / data->widthF ? 1 : 0;
    }
    // Points into the image's piece list, which lives as long as this graph holds its reference to
    // the image.
    dp.texture = tp;
  }
  data->drawPieceCount = n;
  return 0;
}

namespace {

// Sets a queued graph up on a loader thread. A graph that cannot be set up
// goes again; its result tells the waiting caller.
void GraphSetupJob(ASyncLoadData* job) {
  // The values must be read in exactly the order in which QueueGraphSetup packs them; a change on
  // one side needs the same on the other.
  const std::uint8_t* block = ASyncLoadData_Parameters(job);
  int offset = 0;
  const int graph = ASyncParam_GetInt(block, &offset);
  GraphSetupParams params;
  std::memcpy(&params, ASyncParam_GetStruct(block, &offset, nullptr), sizeof params);
  const int width = ASyncParam_GetInt(block, &offset);
  const int height = ASyncParam_GetInt(block, &offset);
  const int palette = ASyncParam_GetInt(block, &offset);
  const int paletteBits = ASyncParam_GetInt(block, &offset);
  const int result =
      Graphics_SetupGraphHandle(params, graph, width, height, params.alphaChannel, palette, paletteBits, 0, -1);
  Handle_FinishASyncLoad(graph, result, result < 0);
}

// Queues the set-up of a new graph.
bool QueueGraphSetup(int graph, const GraphSetupParams& params, int width, int height, int palette, int paletteBits) {
  // The job works on its own copy, because callers release their params as soon as the graph is
  // queued. The array pointer is cleared for the same reason: it would point to freed memory by
  // the time the job runs.
  GraphSetupParams copy = params;
  copy.dividedHandles = nullptr;  // the job never cuts a divided load
  copy.dividedHandleCount = 0;
  // The chain stops at the first value that cannot be stored and reports failure.
  ASyncLoadData* job = ASyncLoad_PackJob(GraphSetupJob, [&](void* block, int* offset) {
    return ASyncParam_PutInt(block, offset, graph) == 0 &&
           ASyncParam_PutStruct(block, offset, &copy, static_cast<int>(sizeof copy)) == 0 &&
           ASyncParam_PutInt(block, offset, width) == 0 && ASyncParam_PutInt(block, offset, height) == 0 &&
           ASyncParam_PutInt(block, offset, palette) == 0 && ASyncParam_PutInt(block, offset, paletteBits) == 0;
  });
  return job != nullptr && Graphics_QueueHandleJob(HandleType_Graph, graph, job) == 0;
}

}  // namespace

int Graphics_QueueHandleJob(int type, int handle, ASyncLoadData* job, const int* sharers, int sharerCount) {
  return Handle_QueueASyncLoad(type, handle, job, sharers, sharerCount);
}

// Makes the handle first and then sets it up, either here or on a loader thread. In the second
// case the handle is returned before its image exists, and a set-up failure is reported through
// the job, not by this return value. If set-up fails here or the job cannot be queued, the handle
// is deleted again.
int Graphics_CreateGraphFromSetupParams(const GraphSetupParams& params, int width, int height, int, int palette,
                                        int paletteBits, int asyncFlag) {
  if (width <= 0 || height <= 0) return -1;
  // Only a positive reuseHandle asks for a certain handle value; anything else is passed on as -1.
  const int graph = Handle_Add(HandleType_Graph, 0, params.reuseHandle > 0 ? params.reuseHandle : -1);
  if (graph < 0) return -1;
  if (asyncFlag != 0) {
    if (!QueueGraphSetup(graph, params, width, height, palette, paletteBits)) {
      Handle_Delete(graph);
      return -1;
    }
    return graph;
  }
  if (Graphics_SetupGraphHandle(params, graph, width, height, params.alphaChannel, palette, paletteBits, 0, -1) < 0) {
    Handle_Delete(graph);
    return -1;
  }
  return graph;
}

// Gives the graph an alpha channel whatever the create settings say about alpha tests. The params
// are released even when creation fails, since their initialisation may have allocated the handle
// array.
int CreateEmptyGraph(int width, int height, int textureSwitch) {
  GraphSetupParams params;
  Graphics_InitGraphSetupParams(&params);
  params.alphaChannel = 1;
  const int graph = Graphics_CreateGraphFromSetupParams(params, width, height, textureSwitch, 0, 0, GetUseASyncLoad());
  Graphics_ReleaseGraphSetupParams(&params);
  return graph;
}

int CreateDrawableGraph(int width, int height, int alpha) {
  // The software renderer cannot draw into an image with its own alpha.
  if (alpha != 0 && Graphics_IsDeviceDrawing() == 0) return -1;
  GraphSetupParams params;
  Graphics_InitGraphSetupParams(&params);
  params.drawable = 1;
  params.drawableAlpha = alpha != 0 ? 1 : 0;
  // Both fields must agree: the format description of a drawable graph reads drawableAlpha, while
  // alphaChannel is passed along as the alpha argument.
  params.alphaChannel = params.drawableAlpha;
  const int graph = Graphics_CreateGraphFromSetupParams(params, width, height, 0, 0, 0, GetUseASyncLoad());
  Graphics_ReleaseGraphSetupParams(&params);
  return graph;
}

// ---- Sub-graphs ---------------------------------------------------------------------------------

int CreateSubGraphF(int floatForm, int x, float xF, int y, float yF, int width, float widthF, int height, float heightF,
                    int parent) {
  // This lookup finishes a pending load of the parent first, so its size and image are there for
  // the checks that follow.
  const GraphHandleData* p = GetGraphHandleData(parent);
  if (p == nullptr || p->image == nullptr) return -1;
  const int reuse = GraphCreateSettings.reuseHandle;
  const int graph = Handle_Add(HandleType_Graph, 0, reuse > 0 ? reuse : -1);
  if (graph < 0) return -1;
  if (Graphics_CreateSubGraphCore(graph, floatForm, x, xF, y, yF, width, widthF, height, heightF, parent) < 0) {
    Handle_Delete(graph);
    return -1;
  }
  return graph;
}

// Fills a handle that the caller has already made, with the parent looked up without waiting, so
// that a load job can cut graphs whose own load is not finished. The caller deletes the handle
// when this fails.
int Graphics_CreateSubGraphCore(int graph, int floatForm, int x, float xF, int y, float yF, int width, float widthF,
                                int height, float heightF, int parent) {
  const GraphHandleData* p = GetGraphHandleData(parent, 1);
  if (p == nullptr || p->image == nullptr || GraphDataOf(graph) == nullptr || graph == parent) return -1;
  // The corner must lie inside the parent, while a size reaching past it is only cut down.
  if (x < 0 || y < 0 || x >= p->width || y >= p->height) return -1;
  // Written as "inside" tests, so that a NaN, which lies nowhere, is
  // refused on every renderer alike.
  if (!(xF >= 0.0f && yF >= 0.0f && xF < p->widthF && yF < p->heightF)) return -1;
  // An empty rectangle shows nothing and has nothing to draw.
  if (width <= 0 || height <= 0 || !(widthF > 0.0f && heightF > 0.0f)) return -1;
  // Compared with the room left, which cannot wrap as x + width can.
  if (width > p->width - x) width = p->width - x;
  // In a parent 100 high, a rectangle at y 80 with height 50 is cut to 20.
  if (height > p->height - y) height = p->height - y;
  if (xF + widthF > p->widthF) widthF = p->widthF - xF;
  if (yF + heightF > p->heightF) heightF = p->heightF - yF;

  GraphHandleData* parentData = GraphDataOf(parent);
  GraphHandleData* data = GraphDataOf(graph);
  // Parent and sub-graph share one image, and each holds a reference, so they can be deleted in
  // either order.
  data->image = parentData->image;
  ++data->image->refCount;
  data->reloadSource = parentData->reloadSource;
  // The reload source is shared and counted in the same way.
  if (data->reloadSource != nullptr) ++data->reloadSource->refCount;
  // The parent's source point may lie anywhere a transfer put it: the sum
  // is held to the int range, where a reload finds nothing of the image.
  data->sourceX = SaturateToInt32(std::int64_t{parentData->sourceX} + x);
  data->sourceY = SaturateToInt32(std::int64_t{parentData->sourceY} + y);
  data->sourceXF = parentData->sourceXF + xF;
  data->sourceYF = parentData->sourceYF + yF;
  // Positions are stored relative to the image, not the parent, so nesting adds up: x 10 in a
  // parent that itself starts at 64 gives 74.
  data->useX = parentData->useX + x;
  data->useY = parentData->useY + y;
  data->useXF = parentData->useXF + xF;
  data->useYF = parentData->useYF + yF;
  data->width = width;
  data->height = height;
  data->widthF = widthF;
  data->heightF = heightF;
  // Taken from the parent and not from the current settings, so DeleteAllGraphs treats both alike.
  data->keepAlways = parentData->keepAlways;
  data->keepUntilShutdown = parentData->keepUntilShutdown;
  // The references taken above are not undone on failure; deleting the handle runs
  // DeleteGraphCallback, which drops them.
  return Graphics_BuildDrawPieces(graph, floatForm) < 0 ? -1 : 0;
}

// Passes each value in both forms, so the integer and float fields of the new graph agree.
int CreateSubGraph(int x, int y, int width, int height, int parent) {
  return CreateSubGraphF(0, x, static_cast<float>(x), y, static_cast<float>(y), width, static_cast<float>(width),
                         height, static_cast<float>(height), parent);
}

// ---- Deletion ------------------------------------------------------------------------------------

namespace {

// Run by the handle system when a graph goes. Everything that still names the graph is detached
// first: render targets, depth graph, blend graph and the software target. Only then are its view,
// image, buffers and reload source released.
int DeleteGraphCallback(HandleHeader* header) {
  auto* data = reinterpret_cast<GraphHandleData*>(header);
  const int handle = header->Handle;
  GraphicsDrawStateRecord& state = GraphicsDrawState;
  for (int slot = 0; slot < Graphics_MaxRenderTargets() && slot < kRenderTargetSlots; ++slot) {
    // Slot 0 is kept in drawTarget, the further slots in the renderTarget array.
    const int bound = slot == 0 ? state.drawTarget : state.renderTarget[slot];
    if (bound != handle) continue;
    if (slot == 0) {
      SelectDrawTarget(DX_SCREEN_FRONT);
    } else if (Graphics_IsDeviceDrawing() != 0) {
      // The recorded state is cleared before the shader selection is refreshed, so that the
      // refresh no longer sees this graph as bound.
      state.renderTarget[slot] = -1;
      state.targetSurface[slot] = 0;
      state.targetMip[slot] = 0;
      Graphics_RefreshShaderSelection();
      Graphics_SetRenderTarget(slot, -1, 0, 0);
    }
  }
  if (GraphicsScreenSettings.depthGraph == handle && GraphicsSetupState.setUp != 0) {
    // The setting changes only when the back end has accepted the reset, which keeps the two in
    // step.
    if (Backend_ResetDepthGraph(-2) >= 0) {
      GraphicsScreenSettings.depthGraph = -2;
      Graphics_ApplyDepthTarget();
    }
  }
  if (state.blendGraph == handle) {
    state.blendGraph = -1;
    const int none[2] = {0, 0};
    Backend_SetBlendGraph(nullptr, 0, none);
  }
  // Never leave the software renderer pointing at a view that goes now.
  if (SoftwareDrawTargets.target == &data->softImage) SoftwareDrawTargets.target = &SoftwareDrawTargets.screen;
  // The view goes before the image it was cut from.
  MemImg_Release(&data->softImage);
  // Drops this graph's reference only; sub-graphs may keep the image alive. A graph whose set-up
  // failed has a null image, which ReleaseImage accepts.
  ReleaseImage(data->image);
  data->image = nullptr;
  for (void*& buffer : data->buffers) {
    if (buffer != nullptr) DXFREE(buffer);
    buffer = nullptr;
  }
  Graphics_ReleaseReloadSource(data->reloadSource);
  data->reloadSource = nullptr;
  // Writes into the caller's own variable, which must therefore outlive the graph or be
  // unregistered by passing null to SetGraphLostNotify.
  if (data->lostNotify != nullptr) *data->lostNotify = 1;
  return 0;
}

void DumpGraphCallback(HandleHeader* header) {
  const auto* data = reinterpret_cast<const GraphHandleData*>(header);
  const char16_t* file =
      data->reloadSource != nullptr && data->reloadSource->fileName != nullptr ? data->reloadSource->fileName : u"None";
  AddLogFormatUTF16(u"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s", header->Handle, data->width, data->height,
                    data->useX, data->useY, file);
}

// A result of 1 spares the graph in DeleteAllGraphs. keepAlways holds even during shutdown;
// keepUntilShutdown stops counting once shuttingDown is set.
int KeepGraph(HandleHeader* header) {
  const auto* data = reinterpret_cast<const GraphHandleData*>(header);
  if (data->keepAlways != 0) return 1;
  return data->keepUntilShutdown != 0 && GraphicsSystemFlags.shuttingDown == 0 ? 1 : 0;
}

}  // namespace

// Handle_Delete serves other handle types as well, so the type is checked first; otherwise a movie
// handle, say, could be deleted through here.
int DeleteGraphHandle(int graph) {
  if (GraphDataOf(graph) == nullptr) return -1;
  return Handle_Delete(graph);
}

int DeleteAllGraphs() {
  // Graphs are made by loads of every kind: a graph's own, and a font's,
  // a movie's or a model's job, which publish the graph before they write
  // its keep flags and go on writing it afterwards. Every load is finished
  // first, so that the filter reads what they wrote and no loader writes a
  // graph this walk frees. On a loader thread nothing is waited for.
  Graphics_FinishQueuedLoads();
  Handle_DeleteAll(HandleType_Graph, KeepGraph);
  Handle_DeleteAll(HandleType_ShadowMap, nullptr);
  Graphics_ReleasePooledTextures();
  return 0;
}

// ---- Getters and settings ----------------------------------------------------------------------

GraphHandleData* GetGraphHandleData(int graph, int insideASyncLoad) {
  // Code that runs inside a load must pass a non-zero flag: waiting there could mean waiting for
  // the very load it belongs to. All others have the pending load finished before they see the
  // record.
  const PendingLoad pending = insideASyncLoad != 0 ? PendingLoad::Ignore : PendingLoad::Finish;
  return reinterpret_cast<GraphHandleData*>(Handle_GetLoadedData(graph, HandleType_Graph, pending));
}

// Asking is not free of effects: the lookup finishes the graph's pending load first.
int IsValidGraph(int value) { return GetGraphHandleData(value) != nullptr ? 1 : 0; }

int GetGraphHandleCount() {
  const HandleManager& manager = HandleManagerArray[HandleType_Graph];
  return manager.Initialized != 0 ? manager.Num : 0;
}

// The screen values are tested first because they are not handles. For a sub-graph the result is
// its own cut size, not that of the image.
int GetGraphSize(int graph, int* width, int* height) {
  int w = 0;
  int h = 0;
  if (graph == DX_SCREEN_BACK || graph == DX_SCREEN_FRONT) {
    GetMainScreenSize(&w, &h);
  } else if (HandleTypeOf(graph) == HandleType_ShadowMap && graph >= 0) {
    const ShadowMapHandleData* shadow = GetShadowMapHandleData(graph);
    if (shadow == nullptr) return -1;
    w = shadow->width;
    h = shadow->height;
  } else {
    const GraphHandleData* data = GetGraphHandleData(graph);
    if (data == nullptr) return -1;
    w = data->width;
    h = data->height;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

// Reports the texture behind the graph, which can be larger: a 300-pixel image may sit in a
// 512-pixel texture. For an image cut into several textures, and for its sub-graphs, it is the
// first texture's size. Software images have no textures and give the graph's own size.
int GetGraphTextureSize(int graph, int* width, int* height) {
  int w = 0;
  int h = 0;
  if (HandleTypeOf(graph) == HandleType_ShadowMap && graph >= 0) {
    const ShadowMapHandleData* shadow = GetShadowMapHandleData(graph);
    if (shadow == nullptr) return -1;
    w = shadow->width;
    h = shadow->height;
  } else {
    const GraphHandleData* data = GetGraphHandleData(graph);
    if (data == nullptr || data->image == nullptr) return -1;
    if (IsDeviceImage(data->image) && data->image->pieceCount > 0) {
      w = data->image->pieces[0].textureWidth;
      h = data->image->pieces[0].textureHeight;
    } else {
      w = data->width;
      h = data->height;
    }
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

int GetGraphTransparentColor(int* red, int* green, int* blue) {
  // Refused on an 8-bit screen, with the outputs left untouched.
  if (GetScreenColorBits() == 8) return -1;
  const std::uint32_t color = GraphCreateSettings.transparentColor;
  if (red != nullptr) *red = static_cast<int>((color >> 16) & 0xFF);
  if (green != nullptr) *green = static_cast<int>((color >> 8) & 0xFF);
  if (blue != nullptr) *blue = static_cast<int>(color & 0xFF);
  return 0;
}

// Each part is cut to its low 8 bits, so 256 counts as 0. Graphs made earlier keep the key they
// copied at set-up. On an 8-bit screen the call succeeds without changing anything.
int SetGraphTransparentColor(int red, int green, int blue) {
  if (GetScreenColorBits() == 8) return 0;
  GraphCreateSettings.transparentColor = (static_cast<std::uint32_t>(red & 0xFF) << 16) |
                                         (static_cast<std::uint32_t>(green & 0xFF) << 8) |
                                         static_cast<std::uint32_t>(blue & 0xFF);
  // The image loaders key the same colour.
  BaseImage_SetDefaultTransColor(GraphCreateSettings.transparentColor);
  return 0;
}

// The settings hold the options inverted, as "off" flags: a non-zero argument stores 0. The three
// setters below do the same.
int SetGraphCreateOptionA(int flag) {
  GraphCreateSettings.optionAOff = flag != 0 ? 0 : 1;
  return 0;
}
int SetGraphCreateOptionB(int flag) {
  GraphCreateSettings.optionBOff = flag != 0 ? 0 : 1;
  return 0;
}
// Affects only graphs made afterwards, since each copies the flag into its own record.
int SetGraphCreateOptionC(int flag) {
  GraphCreateSettings.optionCOff = flag != 0 ? 0 : 1;
  return 0;
}
int SetGraphCreateOptionD(int flag) {
  GraphCreateSettings.optionDOff = flag != 0 ? 0 : 1;
  return 0;
}
int GetGraphCreateOptionC() { return GraphCreateSettings.optionCOff == 0 ? 1 : 0; }

int SetGraphLostNotify(int graph, int* notify) {
  GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr) return -1;
  // One variable per graph: a new call replaces the old pointer, and null ends the notice.
  data->lostNotify = notify;
  // Starts at 0 so that the 1 written by DeleteGraphCallback can be told apart.
  if (notify != nullptr) *notify = 0;
  return 0;
}

// Gives 0 for an invalid graph as well as for a software one, so 0 does not prove that the handle
// exists.
int Graphics_IsMultisampleGraph(int graph) {
  const GraphHandleData* data = GetGraphHandleData(graph);
  if (data == nullptr || data->image == nullptr) return 0;
  return IsDeviceImage(data->image) && data->image->desc.multisampleCount != 0 ? 1 : 0;
}

// Devices accept any pair. The software renderer refuses when blendGraphOption is set or either
// graph is missing.
int Graphics_CheckBlendGraphSize(const GraphHandleData* graph, const GraphHandleData* blend) {
  if (Graphics_IsDeviceDrawing() != 0) return 0;
  if (GraphicsDrawState.blendGraphOption != 0) return -1;
  if (blend == nullptr || graph == nullptr) return -1;
  // A blend graph smaller than the graph is drawn with its last column and
  // row reaching on, as the devices sample it (see DrawGraphImage).
  return 0;
}

int Graphics_ReserveWorkBuffer(int index, int size) {
  if (index < 0 || index > 2 || size < 0) return -1;
  WorkBuffer& buffer = workBuffers[index];
  // Buffers only grow, so a smaller request keeps the block and its address.
  if (buffer.size >= size) return 0;
  // The result goes into a separate variable because a failed reallocation leaves the old block in
  // place; storing null at once would lose it.
  void* grown = DXREALLOC(buffer.data, static_cast<std::uint32_t>(size));
  if (grown == nullptr) return -1;
  buffer.data = grown;
  buffer.size = size;
  return 0;
}

// Null for a bad index and also before the first reserve.
void* Graphics_GetWorkBuffer(int index) { return index >= 0 && index <= 2 ? workBuffers[index].data : nullptr; }

// ---- Piece clipping ------------------------------------------------------------------------------

namespace {

// Cuts a rectangle placed at x, y against an area and returns the shared part twice: source counts
// from the area's corner plus sourceX and sourceY, dest from the rectangle's own corner plus the
// origin. With an area from 0 to 256, a width of 100 at x 200, sourceX 0 and originX 10, source
// runs from 200 to 256 and dest from 10 to 66.
int ClipToArea(int areaLeft, int areaTop, int areaWidth, int areaHeight, int sourceX, int sourceY, int originX,
               int originY, int width, int height, int x, int y, standin::RECT* source, standin::RECT* dest,
               int roundTo4) {
  // The far edges in 64 bits: a place near the int range's end plus the
  // width passes it. What is left of the area lies inside it, so the
  // rectangles below fit an int.
  const int left = std::max(x, areaLeft);
  const int top = std::max(y, areaTop);
  const auto right = static_cast<int>(std::min(std::int64_t{x} + width, std::int64_t{areaLeft} + areaWidth));
  const auto bottom = static_cast<int>(std::min(std::int64_t{y} + height, std::int64_t{areaTop} + areaHeight));
  // Edges that only touch leave nothing, and the output rectangles are then not written.
  if (left >= right || top >= bottom) return -1;
  standin::RECT s{left - areaLeft + sourceX, top - areaTop + sourceY, right - areaLeft + sourceX,
                  bottom - areaTop + sourceY};
  standin::RECT d{left - x + originX, top - y + originY, right - x + originX, bottom - y + originY};
  if (roundTo4 != 0) {
    // Rounds every edge up to a multiple of 4, so 5 becomes 8 and 8 stays 8; a partly covered
    // block at the far edge is thus taken whole.
    for (standin::RECT* r : {&s, &d}) {
      r->left = (r->left + 3) & ~3;
      r->top = (r->top + 3) & ~3;
      r->right = (r->right + 3) & ~3;
      r->bottom = (r->bottom + 3) & ~3;
    }
  }
  if (source != nullptr) *source = s;
  if (dest != nullptr) *dest = d;
  return 0;
}

}  // namespace

// Here the area is in the graph's coordinates, and srcX and srcY lead from there to the place in
// the texture.
int Graphics_ClipToDrawPiece(const GraphDrawPiece& piece, int originX, int originY, int width, int height, int x, int y,
                             standin::RECT* source, standin::RECT* dest, int roundTo4) {
  return ClipToArea(piece.destX, piece.destY, piece.width, piece.height, piece.srcX, piece.srcY, originX, originY,
                    width, height, x, y, source, dest, roundTo4);
}

// Here x and y are in image coordinates. The source offset is 0 because a piece's covered part
// starts at its texture's corner.
int Graphics_ClipToTexturePiece(const GraphTexturePiece& piece, int originX, int originY, int width, int height, int x,
                                int y, standin::RECT* source, standin::RECT* dest, int roundTo4) {
  return ClipToArea(piece.x, piece.y, piece.width, piece.height, 0, 0, originX, originY, width, height, x, y, source,
                    dest, roundTo4);
}

// ---- Reload sources ------------------------------------------------------------------------------

GraphReloadSource* Graphics_CreateReloadSource(const char16_t* fileName) {
  // One block: the record, then the name.
  const std::size_t head = (sizeof(GraphReloadSource) + 15) & ~std::size_t{15};
  // Includes the terminating zero, which the copy below brings along.
  const std::size_t nameBytes =
      fileName != nullptr ? (static_cast<std::size_t>(WideStringLength(fileName)) + 1) * sizeof(char16_t) : 0;
  auto* block = static_cast<std::uint8_t*>(DXCALLOC(head + nameBytes));
  if (block == nullptr) return nullptr;
  auto* source = reinterpret_cast<GraphReloadSource*>(block);
  // The creator holds this reference; each sub-graph made from the graph adds its own.
  source->refCount = 1;
  // Without a name the zeroed block leaves fileName null, which the dump prints as "None".
  if (fileName != nullptr) {
    source->fileName = reinterpret_cast<char16_t*>(block + head);
    std::memcpy(source->fileName, fileName, nameBytes);
  }
  return source;
}

void Graphics_ReleaseReloadSource(GraphReloadSource* source) {
  if (source == nullptr || --source->refCount > 0) return;
  // Everything the source holds lives in its one block.
  DXFREE(source);
}

// ---- Handle types ----------------------------------------------------------------------------------

int Graphics_RegisterGraphHandleType() {
  // Ties the callbacks to the type, so every deletion of a graph through the handle system passes
  // DeleteGraphCallback. The record size given here is the starting size; Graphics_BuildDrawPieces
  // grows single records that need more draw pieces.
  return Handle_RegisterType(HandleType_Graph, kGraphRecordSize, kMaxGraphHandles, nullptr, DeleteGraphCallback,
                             DumpGraphCallback, "Graph");
}

void Graphics_FreeWorkBuffers() {
  for (WorkBuffer& buffer : workBuffers) {
    if (buffer.data != nullptr) DXFREE(buffer.data);
    // Clearing the size matters as much as the pointer: with the old size left, a later
    // Graphics_ReserveWorkBuffer would report success without any memory behind it.
    buffer = WorkBuffer{};
  }
}

}  // namespace GameLib
