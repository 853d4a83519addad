// YUV movie frames: six layouts turned into 32-bit XRGB pixels, or split
// into one plane of luma and one of U, V pairs; and the software form of
// the graph filter that makes RGB out of such planes.
//
// Colour is the movie conversion of YuvTerms (DxBaseImage.h). Each chroma
// sample's three terms are worked out once and added to the luma term of
// every pixel that shares it (2 x 2, 2 x 1 or 4 x 1 pixels by layout).
#include <cstring>

#include "DxBaseImage.h"
#include "DxGraphics.h"
#include "DxGraphicsFilter.h"
#include "DxGraphicsFilterVector.h"

namespace GameLib {

namespace {

// The chroma terms of one U, V pair.
struct ChromaTerms {
  std::int32_t blue, green, red;
};

ChromaTerms MakeTerms(int u, int v, YuvRange r) {
  return ChromaTerms{YuvTerms::BlueFromU(u, r), YuvTerms::GreenFromU(u, r) + YuvTerms::GreenFromV(v, r),
                     YuvTerms::RedFromV(v, r)};
}

// Writes blue, green, red, 255 for one luma sample.
inline void PutPixel(std::uint8_t* out, int y, const ChromaTerms& t, YuvRange r) {
  const std::int32_t base = YuvTerms::Luma(y, r);
  out[0] = YuvTerms::Channel(base + t.blue);
  out[1] = YuvTerms::Channel(base + t.green);
  out[2] = YuvTerms::Channel(base + t.red);
  out[3] = 255;
}

std::uint8_t* Row(BASEIMAGE* image, int y) {
  return static_cast<std::uint8_t*>(image->Pixels) + static_cast<std::ptrdiff_t>(y) * image->Pitch;
}

// 4:2:0 layouts: chroma(x, y) gives the U, V pair of chroma column x and
// chroma row y.
// chromaRows(cy, &u, &v) gives the vector loop the chroma row: the U and
// V planes' rows, or the row of U, V pairs and null.
template <typename Chroma, typename ChromaRows>
int Convert420(const std::uint8_t* luma, int width, int height, BASEIMAGE* dest, YuvRange r, Chroma chroma,
               ChromaRows chromaRows) {
  for (int cy = 0; cy < height / 2; ++cy) {
    const std::uint8_t* y0 = luma + static_cast<std::ptrdiff_t>(cy) * 2 * width;
    const std::uint8_t* y1 = y0 + width;
    std::uint8_t* out0 = Row(dest, cy * 2);
    std::uint8_t* out1 = Row(dest, cy * 2 + 1);
    const std::uint8_t* uRow = nullptr;
    const std::uint8_t* vRow = nullptr;
    chromaRows(cy, &uRow, &vRow);
    for (int cx = YuvVec420Rows(y0, y1, uRow, vRow, out0, out1, width, r) / 2; cx < width / 2; ++cx) {
      int u = 0;
      int v = 0;
      chroma(cx, cy, &u, &v);
      const ChromaTerms t = MakeTerms(u, v, r);
      PutPixel(out0 + cx * 8, y0[cx * 2], t, r);
      PutPixel(out0 + cx * 8 + 4, y0[cx * 2 + 1], t, r);
      PutPixel(out1 + cx * 8, y1[cx * 2], t, r);
      PutPixel(out1 + cx * 8 + 4, y1[cx * 2 + 1], t, r);
    }
  }
  return 0;
}

// Packed 4:2:2 layouts: the byte offsets of Y0, U, Y1 and V in each group.
int ConvertPacked(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest, YuvRange r, int y0, int u, int y1,
                  int v) {
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * 2;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = frame + y * rowBytes;
    std::uint8_t* out = Row(dest, y);
    const int done = YuvVecPackedRow(in, out, width, y0 == 0, u < v, r);
    in += done * 2;
    out += done * 4;
    for (int g = done / 2; g < width / 2; ++g, in += 4, out += 8) {
      const ChromaTerms t = MakeTerms(in[u], in[v], r);
      PutPixel(out, in[y0], t, r);
      PutPixel(out + 4, in[y1], t, r);
    }
  }
  return 0;
}

int PackedToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma, int y0,
                   int u, int y1, int v) {
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * 2;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = frame + y * rowBytes;
    std::uint8_t* l = luma + static_cast<std::ptrdiff_t>(y) * width;
    std::uint8_t* c = chroma + static_cast<std::ptrdiff_t>(y) * width;
    for (int g = 0; g < width / 2; ++g, in += 4) {
      l[g * 2] = in[y0];
      l[g * 2 + 1] = in[y1];
      c[g * 2] = in[u];
      c[g * 2 + 1] = in[v];
    }
  }
  return 0;
}

}  // namespace

void Yuv_ToBgr(int y, int u, int v, std::uint8_t* bgr, YuvRange range) {
  std::uint8_t pixel[4];
  PutPixel(pixel, y, MakeTerms(u, v, range), range);
  std::memcpy(bgr, pixel, 3);
}

int YuvConv_YV12ToXRGB32(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest, YuvRange range) {
  const std::ptrdiff_t lumaBytes = static_cast<std::ptrdiff_t>(width) * height;
  const int chromaPitch = width / 2;
  const std::uint8_t* vPlane = frame + lumaBytes;
  const std::uint8_t* uPlane = vPlane + static_cast<std::ptrdiff_t>(chromaPitch) * (height / 2);
  return Convert420(
      frame, width, height, dest, range,
      [&](int cx, int cy, int* u, int* v) {
        *u = uPlane[cy * chromaPitch + cx];
        *v = vPlane[cy * chromaPitch + cx];
      },
      [&](int cy, const std::uint8_t** u, const std::uint8_t** v) {
        *u = uPlane + static_cast<std::ptrdiff_t>(cy) * chromaPitch;
        *v = vPlane + static_cast<std::ptrdiff_t>(cy) * chromaPitch;
      });
}

int YuvConv_NV12ToXRGB32(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest, YuvRange range) {
  const std::uint8_t* uv = frame + static_cast<std::ptrdiff_t>(width) * height;
  return Convert420(
      frame, width, height, dest, range,
      [&](int cx, int cy, int* u, int* v) {
        const std::uint8_t* pair = uv + static_cast<std::ptrdiff_t>(cy) * width + cx * 2;
        *u = pair[0];
        *v = pair[1];
      },
      [&](int cy, const std::uint8_t** u, const std::uint8_t**) { *u = uv + static_cast<std::ptrdiff_t>(cy) * width; });
}

int YuvConv_YUY2ToXRGB32(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest, YuvRange range) {
  return ConvertPacked(frame, width, height, dest, range, 0, 1, 2, 3);
}

int YuvConv_UYVYToXRGB32(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest, YuvRange range) {
  return ConvertPacked(frame, width, height, dest, range, 1, 0, 3, 2);
}

int YuvConv_YVYUToXRGB32(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest, YuvRange range) {
  return ConvertPacked(frame, width, height, dest, range, 0, 3, 2, 1);
}

int YuvConv_NV11ToXRGB32(const std::uint8_t* frame, int width, int height, BASEIMAGE* dest, YuvRange range) {
  const std::uint8_t* uvPlane = frame + static_cast<std::ptrdiff_t>(width) * height;
  const int chromaPitch = width / 2;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* luma = frame + static_cast<std::ptrdiff_t>(y) * width;
    const std::uint8_t* uv = uvPlane + static_cast<std::ptrdiff_t>(y) * chromaPitch;
    std::uint8_t* out = Row(dest, y);
    for (int g = 0; g < width / 4; ++g, luma += 4, uv += 2, out += 16) {
      const ChromaTerms t = MakeTerms(uv[0], uv[1], range);
      for (int i = 0; i < 4; ++i) PutPixel(out + i * 4, luma[i], t, range);
    }
  }
  return 0;
}

int YuvConv_YV12ToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma) {
  const std::ptrdiff_t lumaBytes = static_cast<std::ptrdiff_t>(width) * height;
  std::memcpy(luma, frame, static_cast<std::size_t>(lumaBytes));
  const int chromaPitch = width / 2;
  const std::uint8_t* vPlane = frame + lumaBytes;
  const std::uint8_t* uPlane = vPlane + static_cast<std::ptrdiff_t>(chromaPitch) * (height / 2);
  for (int cy = 0; cy < height / 2; ++cy) {
    std::uint8_t* out = chroma + static_cast<std::ptrdiff_t>(cy) * width;
    for (int cx = 0; cx < width / 2; ++cx) {
      out[cx * 2] = uPlane[cy * chromaPitch + cx];
      out[cx * 2 + 1] = vPlane[cy * chromaPitch + cx];
    }
  }
  return 0;
}

int YuvConv_NV12ToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma) {
  const std::ptrdiff_t lumaBytes = static_cast<std::ptrdiff_t>(width) * height;
  std::memcpy(luma, frame, static_cast<std::size_t>(lumaBytes));
  for (int cy = 0; cy < height / 2; ++cy) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(cy) * width;
    std::memcpy(chroma + row, frame + lumaBytes + row, static_cast<std::size_t>(width / 2) * 2);
  }
  return 0;
}

int YuvConv_YUY2ToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma) {
  return PackedToPlanes(frame, width, height, luma, chroma, 0, 1, 2, 3);
}

int YuvConv_UYVYToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma) {
  return PackedToPlanes(frame, width, height, luma, chroma, 1, 0, 3, 2);
}

int YuvConv_YVYUToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma) {
  return PackedToPlanes(frame, width, height, luma, chroma, 0, 3, 2, 1);
}

int YuvConv_NV11ToPlanes(const std::uint8_t* frame, int width, int height, std::uint8_t* luma, std::uint8_t* chroma) {
  const std::ptrdiff_t lumaBytes = static_cast<std::ptrdiff_t>(width) * height;
  std::memcpy(luma, frame, static_cast<std::size_t>(lumaBytes));
  const int chromaPitch = width / 2;
  for (int y = 0; y < height; ++y) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * chromaPitch;
    std::memcpy(chroma + row, frame + lumaBytes + row, static_cast<std::size_t>(width / 4) * 2);
  }
  return 0;
}

// ---- The YUV-to-RGB filter ------------------------------------------------------------------------

int FilterPass_YuvToRgb(FilterPassInfo* info, int uvGraph) {
  if (GraphicsSystemFlags.shadersAvailable == 1) return FilterDevice_YuvToRgb(info, uvGraph);
  int graphWidth = 0;
  int graphHeight = 0;
  if (GetGraphSize(info->passSource, &graphWidth, &graphHeight) < 0) return -1;
  const bool alphaKind = info->kind == static_cast<int>(GraphFilterType::YuvToRgbRightAlpha) ||
                         info->kind == static_cast<int>(GraphFilterType::YuvToRgbUVRightAlpha);
  const standin::RECT& rect = info->sourceRect;
  // The alpha kinds read the whole graph: colour on the left, alpha on the
  // right; their rectangle must be the left half.
  int originX = rect.left;
  int originY = rect.top;
  if (alphaKind) {
    if (rect.left != 0 || rect.top != 0 || rect.right != graphWidth / 2 || rect.bottom != graphHeight) return -1;
    const standin::RECT whole{0, 0, graphWidth, graphHeight};
    if (FilterPass_SetupImages(info, 1, graphWidth / 2, graphHeight, &whole) < 0) return -1;
    originX = 0;
    originY = 0;
  } else if (FilterPass_SetupImages(info, 1, -1, -1, nullptr) < 0) {
    return -1;
  }
  BASEIMAGE uv{};
  if (FilterPass_ReadGraphRect(uvGraph, &uv, nullptr) < 0) {
    FilterPass_FreeImages(info);
    return -1;
  }
  const BASEIMAGE& src = info->sourceImage;
  const YuvRange range = FilterPass_YuvRange(*info);
  // The chroma sample under the centre of the pixel at graph position
  // (x, y), the one a device's point sampling of the UV texture takes: where
  // the UV graph divides the frame evenly it is the pixel's own sample,
  // and where it does not, every renderer still shows the same colour.
  auto chromaAt = [&](int x, int y) {
    const std::int64_t cx = (2 * static_cast<std::int64_t>(x) + 1) * uv.Width / (2 * std::int64_t{graphWidth});
    const std::int64_t cy = (2 * static_cast<std::int64_t>(y) + 1) * uv.Height / (2 * std::int64_t{graphHeight});
    return static_cast<const std::uint8_t*>(uv.Pixels) + cy * uv.Pitch + cx * 4;
  };
  auto lumaAt = [&](int x, int y) {
    return static_cast<const std::uint8_t*>(src.Pixels)[static_cast<std::ptrdiff_t>(y) * src.Pitch + x * 4];
  };
  for (int y = 0; y < info->outHeight; ++y) {
    std::uint8_t* out = Row(&info->destImage, y);
    for (int x = 0; x < info->outWidth; ++x, out += 4) {
      const int gx = originX + x;
      const int gy = originY + y;
      const std::uint8_t* c = chromaAt(gx, gy);
      PutPixel(out, lumaAt(x, y), MakeTerms(c[0], c[1], range), range);
      if (alphaKind) {
        const int ax = gx + graphWidth / 2;
        const std::uint8_t* ac = chromaAt(ax, gy);
        out[3] = YuvTerms::Channel(YuvTerms::Luma(lumaAt(x + graphWidth / 2, y), range) +
                                   YuvTerms::RedFromV(ac[1], range));
      }
    }
  }
  BaseImage_Free(&uv);
  return FilterPass_CommitImages(info);
}

}  // namespace GameLib
