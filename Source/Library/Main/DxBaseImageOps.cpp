// Operations on whole BASEIMAGE records: converting copies, clears and
// fills, circles, single pixels, mirroring, derived images, halving and the
// two size queries.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "DxBaseFunc.h"
#include "DxBaseImage.h"
#include "DxBaseImageInternal.h"
#include "DxMemory.h"

namespace GameLib {

using namespace ImageDetail;

namespace {

// Both products are widened to ptrdiff_t before multiplying, so large images do not overflow int.
// With Pitch 16 and 4-byte pixels, x 3, y 2 lands at byte 2 * 16 + 3 * 4 = 44. Nothing is
// range-checked here: callers clip or test the coordinates first.
inline std::uint8_t* PixelAt(const BASEIMAGE* image, int x, int y) {
  return static_cast<std::uint8_t*>(image->Pixels) + static_cast<std::ptrdiff_t>(y) * image->Pitch +
         static_cast<std::ptrdiff_t>(x) * image->ColorData.PixelBytes;
}

// The bytes of one pixel of the colour. 8-bit mask images take the red value
// as the index when indexFromRed is set, else the nearest palette colour.
// Float channels get value / 255. False for formats that hold no such pixel.
bool MakePixelPattern(const BASEIMAGE* image, int red, int green, int blue, int alpha, bool indexFromRed,
                      std::uint8_t pattern[16]) {
  const ColorData& cd = image->ColorData;
  if (cd.FormatCode != 0) return false;
  if (cd.ChannelCount != 0) {
    // The limit of four channels keeps the loop inside values and inside the 16-byte pattern,
    // which four 32-bit floats fill exactly.
    if (cd.ChannelCount > 4) return false;
    const int values[4] = {red, green, blue, alpha};
    if (cd.FloatFlag && (cd.ChannelBits == 32 || cd.ChannelBits == 16)) {
      for (int i = 0; i < cd.ChannelCount; ++i) {
        const float v = static_cast<float>(values[i]) / 255.0f;
        if (cd.ChannelBits == 32) {
          std::memcpy(pattern + 4 * i, &v, 4);
        } else {
          StorePixel(pattern + 2 * i, 2, FloatToHalf(v));
        }
      }
      return true;
    }
    // Integer channels are handled at 8 bits only, one byte per channel. Integer channels of 16
    // bits fall through to the false below.
    if (!cd.FloatFlag && cd.ChannelBits == 8) {
      StorePixel(pattern, cd.ChannelCount, ColorData_PackColor(&cd, red, green, blue, alpha));
      return true;
    }
    return false;
  }
  if (cd.PixelBytes < 1 || cd.PixelBytes > 4) return false;
  std::uint32_t v;
  // The index is the low byte of red, so 256 gives index 0 and -1 gives 255.
  if (cd.PixelBytes == 1 && indexFromRed) {
    v = static_cast<std::uint32_t>(red) & 0xFFu;
  } else {
    v = ColorData_PackColor(&cd, red, green, blue, alpha);
  }
  StorePixel(pattern, cd.PixelBytes, v);
  return true;
}

// Fills a rectangle already clipped to the image with one pixel pattern.
void FillPattern(BASEIMAGE* image, int x, int y, int width, int height, const std::uint8_t* pattern) {
  // Moves from row to row by the pitch and writes width pixels in each, so bytes beyond the
  // rectangle stay as they were. One-byte pixels take the memset path; wider ones are copied one
  // at a time.
  const int pb = image->ColorData.PixelBytes;
  for (int row = 0; row < height; ++row) {
    std::uint8_t* p = PixelAt(image, x, y + row);
    if (pb == 1) {
      std::memset(p, pattern[0], static_cast<std::size_t>(width));
      continue;
    }
    for (int col = 0; col < width; ++col, p += pb) std::memcpy(p, pattern, static_cast<std::size_t>(pb));
  }
}

// Clips x, y, width, height to the image. False when nothing is left.
bool ClipToImage(const BASEIMAGE* image, int* x, int* y, int* width, int* height) {
  // The left and top edges go first, because the right and bottom limits depend on the corrected
  // corner. With image width 5, x -3 and width 10 become x 0 and width 7, then width 5. Callers
  // pass positive sizes, so adding a negative corner cannot overflow.
  if (*x < 0) {
    *width += *x;
    *x = 0;
  }
  if (*y < 0) {
    *height += *y;
    *y = 0;
  }
  // A corner at or past the far edge makes this limit zero or negative, which the final test
  // reports as nothing left.
  if (*width > image->Width - *x) *width = image->Width - *x;
  if (*height > image->Height - *y) *height = image->Height - *y;
  return *width > 0 && *height > 0;
}

inline bool InsideImage(const BASEIMAGE* image, int x, int y) {
  return x >= 0 && y >= 0 && x < image->Width && y < image->Height;
}

}  // namespace

// Copies a rectangle by clipping it against both images and handing the rest to
// ConvertPixelFormatBlt with both colour formats. A rectangle clipped away completely counts as
// success and returns 0; -1 is kept for null images and for a failed decode or conversion.
int BaseImage_BltRect(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE* src,
                      BASEIMAGE* dest) {
  if (src == nullptr || dest == nullptr) return -1;
  if (BaseImage_DecodeBlockCompressed(src, 1) < 0) return -1;
  if (BaseImage_DecodeBlockCompressed(dest, 1) < 0) return -1;
  // Clipping a negative corner moves the other one and narrows the size by
  // as much, held to the int range: near its ends a wrapped move would land
  // back inside the images.
  const auto sum = [](int a, std::int64_t b) { return SaturateToInt32(a + b); };
  // Example: srcX -5, width 20 and destX 10 become srcX 0, width 15 and destX 15, so each
  // remaining source pixel still lands where it would have without clipping. The negation is done
  // in 64 bits because the negative of the lowest int does not fit an int.
  if (srcX < 0) {
    width = sum(width, srcX);
    destX = sum(destX, -std::int64_t{srcX});
    srcX = 0;
  }
  if (srcY < 0) {
    height = sum(height, srcY);
    destY = sum(destY, -std::int64_t{srcY});
    srcY = 0;
  }
  // This must follow the source corner, whose clipping may have moved destX. With srcX -5 and
  // destX -8, the first step leaves destX -3, and this one takes three more columns off the width
  // and sets srcX to 3.
  if (destX < 0) {
    width = sum(width, destX);
    srcX = sum(srcX, -std::int64_t{destX});
    destX = 0;
  }
  if (destY < 0) {
    height = sum(height, destY);
    srcY = sum(srcY, -std::int64_t{destY});
    destY = 0;
  }
  if (width > dest->Width - destX) width = dest->Width - destX;
  if (height > dest->Height - destY) height = dest->Height - destY;
  if (width > src->Width - srcX) width = src->Width - srcX;
  if (height > src->Height - srcY) height = src->Height - srcY;
  if (width <= 0 || height <= 0) return 0;
  // The right and bottom edges are exclusive. The sums cannot overflow, since the limits above
  // keep them within the source width and height.
  const standin::RECT rect{srcX, srcY, srcX + width, srcY + height};
  const int result = ConvertPixelFormatBlt(dest->Pixels, dest->Pitch, &dest->ColorData, src->Pixels, src->Pitch,
                                           &src->ColorData, nullptr, 0, nullptr, destX, destY, &rect, 0, 0, 0, 0, 1);
  return result < 0 ? -1 : 0;
}

int BaseImage_BltAll(int destX, int destY, BASEIMAGE* src, BASEIMAGE* dest) {
  // src is tested here because its size is read for the call; a null dest is caught in
  // BaseImage_BltRect.
  if (src == nullptr) return -1;
  return BaseImage_BltRect(0, 0, src->Width, src->Height, destX, destY, src, dest);
}

int BaseImage_ClearRect(BASEIMAGE* image, int x, int y, int width, int height) {
  if (image->Pixels == nullptr || image->ColorData.FormatCode != 0) return -1;
  // A rectangle starting at or past the right or bottom edge is an error, while one lying wholly
  // left of or above the image passes this test and returns 0 after clipping. BaseImage_FillRect
  // makes the same distinction.
  if (x >= image->Width || y >= image->Height || width <= 0 || height <= 0) return -1;
  if (!ClipToImage(image, &x, &y, &width, &height)) return 0;
  // Raw zero bytes are written whatever the format, so an 8-bit palette image gets index 0 and no
  // colour is matched.
  const std::size_t bytes = static_cast<std::size_t>(width) * image->ColorData.PixelBytes;
  for (int row = 0; row < height; ++row) std::memset(PixelAt(image, x, y + row), 0, bytes);
  return 0;
}

int BaseImage_Fill(BASEIMAGE* image, int red, int green, int blue, int alpha) {
  std::uint8_t pattern[16];
  // With indexFromRed set, one-byte images without channel data take red as the palette index, as
  // in BaseImage_FillRect. Circles and single pixels pass false and go through the colour match.
  if (image->Pixels == nullptr || !MakePixelPattern(image, red, green, blue, alpha, true, pattern)) return -1;
  if (image->Width > 0 && image->Height > 0) FillPattern(image, 0, 0, image->Width, image->Height, pattern);
  return 0;
}

int BaseImage_FillRect(BASEIMAGE* image, int x, int y, int width, int height, int red, int green, int blue,
                       int alpha) {
  if (image->Pixels == nullptr) return -1;
  if (x >= image->Width || y >= image->Height || width <= 0 || height <= 0) return -1;
  std::uint8_t pattern[16];
  // The pattern is built before clipping, so a format that cannot be filled gives -1 even when no
  // pixel would be touched.
  if (!MakePixelPattern(image, red, green, blue, alpha, true, pattern)) return -1;
  if (ClipToImage(image, &x, &y, &width, &height)) FillPattern(image, x, y, width, height, pattern);
  return 0;
}

int BaseImage_DrawCircle(BASEIMAGE* image, int centerX, int centerY, int radius, int red, int green, int blue,
                         int alpha, int fillFlag) {
  std::uint8_t pattern[16];
  // A negative radius is drawn as the walk gives it: the outline's four axis
  // points at its distance, and a disc with no span wide enough to draw.
  if (image->Pixels == nullptr || !MakePixelPattern(image, red, green, blue, alpha, false, pattern)) return -1;
  const int pb = image->ColorData.PixelBytes;
  // The walk and its points in 64 bits: a centre near the int range's ends
  // plus the radius passes them, and so do twice and four times a radius
  // over a quarter of the range. Only points inside the image are written.
  const std::int64_t cx = centerX;
  const std::int64_t cy = centerY;
  auto plot = [&](std::int64_t px, std::int64_t py) {
    if (px >= 0 && py >= 0 && px < image->Width && py < image->Height) {
      std::memcpy(PixelAt(image, static_cast<int>(px), static_cast<int>(py)), pattern, static_cast<std::size_t>(pb));
    }
  };

  std::int64_t x = 0;
  std::int64_t y = radius;
  // Start value of the integer circle walk, which steps x by one and lowers y whenever d is not
  // negative. For radius 3, d starts at -3 and the walk visits (0,3), (1,3) and (2,2); the next
  // step has x past y and ends it.
  std::int64_t d = 3 - 2 * y;
  if (!fillFlag) {
    // The loop advances x before it plots, so the points at x = 0 have to be drawn here.
    plot(cx + radius, cy);
    plot(cx - radius, cy);
    plot(cx, cy + radius);
    plot(cx, cy - radius);
    while (y >= x) {
      if (d < 0) {
        d += 4 * x + 6;
      } else {
        d += 4 * (x - y) + 10;
        --y;
      }
      ++x;
      if (y < x) break;
      // One step of the walk covers an eighth of the circle; swapping x and y and changing signs
      // gives the other seven parts.
      plot(cx + x, cy + y);
      plot(cx - x, cy + y);
      plot(cx + x, cy - y);
      plot(cx - x, cy - y);
      plot(cx + y, cy + x);
      plot(cx - y, cy + x);
      plot(cx + y, cy - x);
      plot(cx - y, cy - x);
    }
    return 0;
  }

  // Filled: a row is drawn only on the walk's first visit to it, when its
  // span is at its widest.
  auto* drawn = static_cast<std::uint8_t*>(DXCALLOC(image->Height > 0 ? image->Height : 1));
  if (drawn == nullptr) return -1;
  // The row test comes first because row indexes the flag array, which has one zeroed byte per
  // image row. A row is marked even if its span then lies wholly left or right of the image.
  auto span = [&](std::int64_t row, std::int64_t left, std::int64_t right) {
    if (row < 0 || row >= image->Height || drawn[row]) return;
    drawn[row] = 1;
    left = std::max<std::int64_t>(left, 0);
    right = std::min<std::int64_t>(right, std::int64_t{image->Width} - 1);
    if (left <= right) {
      FillPattern(image, static_cast<int>(left), static_cast<int>(row), static_cast<int>(right - left + 1), 1, pattern);
    }
  };
  // The centre row is drawn at full width before the walk; the loop's first pass asks for it again
  // at x = 0 and the flag skips it. A negative radius puts left beyond right here and never enters
  // the loop.
  span(cy, cx - radius, cx + radius);
  while (y >= x) {
    span(cy + x, cx - y, cx + y);
    span(cy - x, cx - y, cx + y);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      // Rows at distance y are drawn only when y is about to drop, because x has then reached its
      // largest value for that row. For radius 3 the rows at distance 0, 1, 2 and 3 get 7, 7, 5
      // and 3 pixels.
      span(cy + y, cx - x, cx + x);
      span(cy - y, cx - x, cx + x);
      d += 4 * (x - y) + 10;
      --y;
    }
    ++x;
  }
  DXFREE(drawn);
  return 0;
}

int BaseImage_GetPixel(BASEIMAGE* image, int x, int y, int* red, int* green, int* blue, int* alpha) {
  // The decode takes the record itself and may change it, so pixels, size and colour data are read
  // only after it.
  if (BaseImage_DecodeBlockCompressed(image, 1) < 0) return -1;
  if (image->Pixels == nullptr || !InsideImage(image, x, y)) return -1;
  const ColorData& cd = image->ColorData;
  const std::uint8_t* p = PixelAt(image, x, y);
  // Channel i goes to output i. An image with fewer than four channels leaves the remaining
  // outputs untouched, and null outputs are skipped.
  int* outs[4] = {red, green, blue, alpha};
  if (cd.ChannelCount != 0) {
    const int count = cd.ChannelCount > 4 ? 4 : cd.ChannelCount;
    if (cd.FloatFlag) {
      if (cd.ChannelBits != 32 && cd.ChannelBits != 16) return -1;
      for (int i = 0; i < count; ++i) {
        if (outs[i] == nullptr) continue;
        float v;
        if (cd.ChannelBits == 32) {
          std::memcpy(&v, p + 4 * i, 4);
        } else {
          v = HalfToFloat(static_cast<std::uint16_t>(LoadPixel(p + 2 * i, 2)));
        }
        // Channel x 255 cut to an integer, limited to 0..255 (NaN reads 0).
        const float scaled = v * 255.0f;
        *outs[i] = scaled >= 255.0f ? 255 : scaled > 0.0f ? static_cast<int>(scaled) : 0;
      }
      return 0;
    }
    if (cd.ChannelBits == 8 || cd.ChannelBits == 16) {
      // The last byte of each channel is taken: channel 1 reads p[3] at 16 bits and p[1] at 8
      // bits.
      const int bytes = cd.ChannelBits / 8;
      for (int i = 0; i < count; ++i) {
        // 16-bit channels give their high byte.
        if (outs[i] != nullptr) *outs[i] = p[bytes * i + bytes - 1];
      }
      return 0;
    }
    return -1;
  }
  if (cd.PixelBytes == 1) {
    const ColorPaletteEntry& e = cd.Palette[p[0]];
    if (red != nullptr) *red = e.Red;
    if (green != nullptr) *green = e.Green;
    if (blue != nullptr) *blue = e.Blue;
    if (alpha != nullptr) *alpha = e.Alpha;
    return 0;
  }
  if (cd.PixelBytes >= 2 && cd.PixelBytes <= 4) {
    return ColorData_SplitPixel(&cd, LoadPixel(p, cd.PixelBytes), red, green, blue, alpha);
  }
  return -1;
}

// Packs one pixel as alpha, red, green and blue from the high byte down. The coordinates must lie
// inside the image, as no range test is made. A result of 0 can mean missing pixels, an unhandled
// pixel size or a pixel that really is zero.
std::uint32_t BaseImage_GetPixelARGB(const BASEIMAGE* image, int x, int y) {
  if (image->Pixels == nullptr) return 0;
  const ColorData& cd = image->ColorData;
  if (cd.PixelBytes < 2 || cd.PixelBytes > 4) return 0;
  const std::uint32_t v = LoadPixel(PixelAt(image, x, y), cd.PixelBytes);
  auto toByte = [v](std::uint32_t mask, int loc, int width) -> std::uint32_t {
    // A channel the format lacks gives 0, so a format without alpha yields alpha 0, not 255.
    if (width == 0) return 0;
    const std::uint32_t c = (v & mask) >> loc;
    // Narrow channels are shifted up without filling the low bits: a full 5-bit value 31 becomes
    // 248. Wider ones lose their low bits: 1023 in 10 bits becomes 255.
    return (width <= 8 ? c << (8 - width) : c >> (width - 8)) & 0xFFu;
  };
  return (toByte(cd.AlphaMask, cd.AlphaLoc, cd.AlphaWidth) << 24) | (toByte(cd.RedMask, cd.RedLoc, cd.RedWidth) << 16) |
         (toByte(cd.GreenMask, cd.GreenLoc, cd.GreenWidth) << 8) | toByte(cd.BlueMask, cd.BlueLoc, cd.BlueWidth);
}

int BaseImage_SetPixel(BASEIMAGE* image, int x, int y, int red, int green, int blue, int alpha) {
  if (BaseImage_DecodeBlockCompressed(image, 1) < 0) return -1;
  if (image->Pixels == nullptr || !InsideImage(image, x, y)) return -1;
  std::uint8_t pattern[16];
  if (!MakePixelPattern(image, red, green, blue, alpha, false, pattern)) return -1;
  std::memcpy(PixelAt(image, x, y), pattern, image->ColorData.PixelBytes);
  return 0;
}

int BaseImage_FlipVertical(BASEIMAGE* image) {
  if (image->ColorData.FormatCode != 0) return -1;
  const int pb = image->ColorData.PixelBytes;
  // One row or no columns leaves nothing to swap and succeeds; pixels wider than four bytes are
  // also left as they are with 0.
  if (pb < 1 || pb > 4 || image->Height < 2 || image->Width <= 0) return 0;
  if (image->Pixels == nullptr) return -1;
  // Only the pixel bytes of a row are swapped, not the whole pitch. This matters for images made
  // by BaseImage_Derive, whose rows are followed by pixels of the parent.
  const std::size_t bytes = static_cast<std::size_t>(image->Width) * pb;
  std::uint8_t temp[256];
  for (int i = 0; i < image->Height / 2; ++i) {
    std::uint8_t* a = PixelAt(image, 0, i);
    std::uint8_t* b = PixelAt(image, 0, image->Height - 1 - i);
    // Rows are exchanged in pieces through the small stack buffer, so no allocation is needed: a
    // 1000-byte row goes as 256, 256, 256 and 232 bytes.
    for (std::size_t done = 0; done < bytes; done += sizeof(temp)) {
      const std::size_t n = bytes - done < sizeof(temp) ? bytes - done : sizeof(temp);
      std::memcpy(temp, a + done, n);
      std::memcpy(a + done, b + done, n);
      std::memcpy(b + done, temp, n);
    }
  }
  return 0;
}

int BaseImage_FlipHorizontal(BASEIMAGE* image) {
  // An empty image is an error here, whereas BaseImage_FlipVertical returns 0 for one in a plain
  // format.
  if (image->Width == 0 || image->Height == 0) return -1;
  if (image->ColorData.FormatCode != 0 || image->Pixels == nullptr) return -1;
  const int pb = image->ColorData.PixelBytes;
  if (pb < 1 || pb > 4 || image->Width < 0 || image->Height < 0) return 0;
  for (int row = 0; row < image->Height; ++row) {
    std::uint8_t* p = PixelAt(image, 0, row);
    // Halving the width leaves the middle column of an odd-width image in place. The inner loop
    // swaps whole pixels byte by byte, so the channel order within a pixel is kept.
    for (int j = 0; j < image->Width / 2; ++j) {
      std::uint8_t* a = p + static_cast<std::ptrdiff_t>(j) * pb;
      std::uint8_t* b = p + static_cast<std::ptrdiff_t>(image->Width - 1 - j) * pb;
      for (int k = 0; k < pb; ++k) {
        const std::uint8_t t = a[k];
        a[k] = b[k];
        b[k] = t;
      }
    }
  }
  return 0;
}

int BaseImage_Derive(const BASEIMAGE* src, int x1, int y1, int x2, int y2, BASEIMAGE* derived) {
  // x2 and y2 are exclusive, so x1 0 and x2 equal to the width takes full rows, and an empty
  // rectangle is refused.
  if (x1 < 0 || x1 >= x2 || x2 > src->Width || y1 < 0 || y1 >= y2 || y2 > src->Height) return -1;
  if (src->ColorData.FormatCode != 0 || (src->MipCount != 0 && src->MipCount != 1)) return -1;
  // The derived record shares the parent's pixels and keeps its pitch, so it is valid only as long
  // as they are, and writes through one show in the other. Passing the same record narrows it in
  // place; the copy is skipped because memcpy must not overlap.
  if (derived != src) std::memcpy(derived, src, sizeof(*derived));
  derived->Width = x2 - x1;
  derived->Height = y2 - y1;
  // PixelAt uses the pitch and pixel size but not the width or height, so this still works in
  // place after the size was changed above. The old start address is then gone from the record.
  if (src->Pixels != nullptr) derived->Pixels = PixelAt(src, x1, y1);
  return 0;
}

int BaseImage_HalfScaleBlt(const ColorData* colorData, void* destPixels, int destPitch, const void* srcPixels,
                           int srcPitch, int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight) {
  if (srcWidth <= 0 || srcHeight <= 0) return -1;
  // Sides must be even so that each output pixel has a full block; a side of 1 is allowed and
  // stays 1.
  if ((srcWidth != 1 && (srcWidth & 1) != 0) || (srcHeight != 1 && (srcHeight & 1) != 0)) return -1;
  const int pb = colorData->PixelBytes;
  if (colorData->ChannelCount != 0 || (pb != 2 && pb != 4)) return srcWidth == 1 && srcHeight == 1 ? 0 : -1;

  const auto* src = static_cast<const std::uint8_t*>(srcPixels);
  auto* dest = static_cast<std::uint8_t*>(destPixels);
  auto srcAt = [&](int x, int y) {
    return src + static_cast<std::ptrdiff_t>(srcY + y) * srcPitch + static_cast<std::ptrdiff_t>(srcX + x) * pb;
  };
  auto destAt = [&](int x, int y) {
    return dest + static_cast<std::ptrdiff_t>(destY + y) * destPitch + static_cast<std::ptrdiff_t>(destX + x) * pb;
  };
  if (srcWidth == 1 && srcHeight == 1) {
    std::memmove(destAt(0, 0), srcAt(0, 0), static_cast<std::size_t>(pb));
    return 0;
  }
  const std::uint32_t masks[4] = {colorData->RedMask, colorData->GreenMask, colorData->BlueMask,
                                  colorData->AlphaMask};
  const int locs[4] = {colorData->RedLoc, colorData->GreenLoc, colorData->BlueLoc, colorData->AlphaLoc};
  // A side of 1 has no neighbour to average, so its step is 0: a 1 by 8 source averages pairs into
  // 1 by 4, while larger sources average blocks of four.
  const int stepX = srcWidth == 1 ? 0 : 1;
  const int stepY = srcHeight == 1 ? 0 : 1;
  const int count = (stepX + 1) * (stepY + 1);
  const int outWidth = srcWidth == 1 ? 1 : srcWidth / 2;
  const int outHeight = srcHeight == 1 ? 1 : srcHeight / 2;
  for (int oy = 0; oy < outHeight; ++oy) {
    for (int ox = 0; ox < outWidth; ++ox) {
      const int sx = ox * (stepX + 1);
      const int sy = oy * (stepY + 1);
      std::uint32_t pixels[4];
      int n = 0;
      for (int dy = 0; dy <= stepY; ++dy) {
        // The whole block is read before its output is stored. Halving onto the same start with
        // the same pitch therefore overwrites only pixels that have already been read.
        for (int dx = 0; dx <= stepX; ++dx) pixels[n++] = LoadPixel(srcAt(sx + dx, sy + dy), pb);
      }
      std::uint32_t out = 0;
      for (int c = 0; c < 4; ++c) {
        if (masks[c] == 0) continue;
        // Each channel is summed apart from the others, so no carry spills into its neighbour, and
        // 64 bits hold four values of any mask width. The division cuts the fraction: 10, 11, 11
        // and 11 give 43 / 4 = 10.
        std::uint64_t sum = 0;
        for (int i = 0; i < count; ++i) sum += (pixels[i] & masks[c]) >> locs[c];
        out |= (static_cast<std::uint32_t>(sum / static_cast<std::uint64_t>(count)) << locs[c]) & masks[c];
      }
      StorePixel(destAt(ox, oy), pb, out);
    }
  }
  return 0;
}

int BaseImage_GetDataSize(const BASEIMAGE* image) {
  const int code = image->ColorData.FormatCode;
  if (code > COLORDATA_FORMAT_BC7_SRGB) return -1;
  const int faces = image->FaceCount != 0 ? 6 : 1;
  std::int64_t faceBytes;
  if (code == COLORDATA_FORMAT_PLAIN) {
    faceBytes = static_cast<std::int64_t>(image->Pitch) * image->Height;
    if (image->MipCount >= 2) {
      // The first level counts with its pitch, the smaller ones as tightly packed rows. For 4 by 4
      // pixels of 4 bytes, pitch 16 and three levels, that is 64 + 16 + 4 = 84 bytes, or 504 with
      // six faces.
      int w = image->Width;
      int h = image->Height;
      for (int level = 1; level < image->MipCount; ++level) {
        if (w <= 1 && h <= 1) {
          // Every further level is one pixel: count them at once, so that a
          // damaged level count does not walk billions of levels.
          faceBytes += static_cast<std::int64_t>(image->MipCount - level) * image->ColorData.PixelBytes;
          break;
        }
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        faceBytes += static_cast<std::int64_t>(w) * image->ColorData.PixelBytes * h;
      }
    }
  } else {
    faceBytes = BlockImageFaceBytes(image->Width, image->Height, image->MipCount, BlockBytesOfFormat(code));
  }
  const std::int64_t total = faceBytes * faces;
  // The size is worked out in 64 bits so that a total too large for the int result gives -1 and
  // does not wrap.
  if (total < 0 || total > 0x7FFFFFFF) return -1;
  return static_cast<int>(total);
}

int BaseImage_GetMaxPaletteIndex(const BASEIMAGE* image) {
  // Only plain one-byte pixels hold indices. -1 marks every other case, while an image with no
  // rows or columns gives 0.
  if (image->ColorData.FormatCode != 0 || image->ColorData.PixelBytes != 1 || image->Pixels == nullptr) return -1;
  int largest = 0;
  for (int y = 0; y < image->Height; ++y) {
    const std::uint8_t* p = PixelAt(image, 0, y);
    for (int x = 0; x < image->Width; ++x) {
      if (p[x] > largest) {
        largest = p[x];
        // No byte can exceed 255, so the rest of the image need not be scanned.
        if (largest == 255) return 255;
      }
    }
  }
  return largest;
}

}  // namespace GameLib
