#include "DxGraphicsScreenScaleWin.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "../DxBaseImage.h"
#include "DxWinAPI.h"

namespace GameLib {

namespace {

// The two screen pixels about the centre of one picture pixel along an
// axis, and the second one's weight out of 2 x the picture's length (the
// first one weighs the rest).
struct ScaleTap {
  std::int32_t first, second;
  std::int64_t weight;
};

// The taps of picture pixels `from` to `to` of a picture `length` pixels
// long showing `screen` pixels. Pixel i's centre lies at
// ((2i + 1) x screen - length) / (2 x length) screen pixels from the first
// screen pixel's centre; past either end the edge pixel stands alone.
void AxisTaps(std::int64_t length, std::int64_t screen, int from, int to, std::vector<ScaleTap>* taps) {
  taps->clear();
  const std::int64_t step = 2 * length;
  for (int i = from; i < to; ++i) {
    const std::int64_t position = (2 * static_cast<std::int64_t>(i) + 1) * screen - length;
    const std::int64_t whole = position >= 0 ? position / step : -((-position + step - 1) / step);
    const std::int64_t last = screen - 1;
    taps->push_back(ScaleTap{static_cast<std::int32_t>(std::clamp<std::int64_t>(whole, 0, last)),
                             static_cast<std::int32_t>(std::clamp<std::int64_t>(whole + 1, 0, last)),
                             position - whole * step});
  }
}

// A mask channel widened to eight bits: wider channels keep their top
// eight bits, narrower ones are scaled so that their largest value is 255.
struct MaskChannel {
  std::uint32_t mask;
  int shift, bits;
  std::uint32_t Read(std::uint32_t pixel) const {
    const std::uint32_t value = (pixel & mask) >> shift;
    if (bits >= 8) return value >> (bits - 8);
    return value * 255 / ((1u << bits) - 1);
  }
};

bool MaskChannelOf(std::uint32_t mask, MaskChannel* out) {
  if (mask == 0) return false;
  int shift = 0, bits = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u) != 0) ++bits;
  *out = MaskChannel{mask, shift, bits};
  return true;
}

// One screen row as eight-bit red, green and blue, side by side.
void ReadScreenRow(const ScreenImageView& image, const MaskChannel channels[3], int y, std::uint8_t* out) {
  const auto* row = static_cast<const std::uint8_t*>(image.pixels) + static_cast<std::ptrdiff_t>(y) * image.pitch;
  const int bytes = image.format->PixelBytes;
  for (int x = 0; x < image.width; ++x) {
    std::uint32_t pixel = 0;
    if (bytes == 2) {
      std::uint16_t p16;
      std::memcpy(&p16, row + static_cast<std::size_t>(x) * 2, 2);
      pixel = p16;
    } else {
      std::memcpy(&pixel, row + static_cast<std::size_t>(x) * 4, 4);
    }
    for (int c = 0; c < 3; ++c) out[x * 3 + c] = static_cast<std::uint8_t>(channels[c].Read(pixel));
  }
}

}  // namespace

bool Graphics_ScaleScreenLinear(const ScreenImageView& image, int destWidth, int destHeight,
                                const standin::RECT& visible, std::uint32_t* out, int outPitch) {
  const ColorData* f = image.format;
  if (f == nullptr || image.pixels == nullptr || image.width <= 0 || image.height <= 0 || destWidth <= 0 ||
      destHeight <= 0 || f->FormatCode != 0 || f->ChannelCount != 0 || (f->PixelBytes != 2 && f->PixelBytes != 4))
    return false;
  MaskChannel channels[3];
  if (!MaskChannelOf(f->RedMask, &channels[0]) || !MaskChannelOf(f->GreenMask, &channels[1]) ||
      !MaskChannelOf(f->BlueMask, &channels[2]))
    return false;
  const int left = std::max<int>(0, visible.left), top = std::max<int>(0, visible.top);
  const int right = std::min<int>(destWidth, visible.right), bottom = std::min<int>(destHeight, visible.bottom);
  if (right <= left || bottom <= top) return true;

  std::vector<ScaleTap> columns, rows;
  AxisTaps(destWidth, image.width, left, right, &columns);
  AxisTaps(destHeight, image.height, top, bottom, &rows);
  const int count = right - left;
  const std::int64_t across = 2 * static_cast<std::int64_t>(destWidth);
  const std::int64_t down = 2 * static_cast<std::int64_t>(destHeight);

  // A screen row mixed across: each picture column's two screen pixels
  // weighted, in units of 1/(2 x destination width). Two such rows are kept,
  // the pair the current picture row lies between. Every product and sum
  // here is a whole number below 2^53, which doubles hold exactly.
  std::vector<std::uint8_t> screenRow(static_cast<std::size_t>(image.width) * 3);
  std::vector<double> screenLevels(screenRow.size());
  std::vector<double> firstWeights(static_cast<std::size_t>(count)), secondWeights(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    secondWeights[static_cast<std::size_t>(i)] = static_cast<double>(columns[static_cast<std::size_t>(i)].weight);
    firstWeights[static_cast<std::size_t>(i)] =
        static_cast<double>(across - columns[static_cast<std::size_t>(i)].weight);
  }
  std::vector<double> mixed[2];
  int mixedRow[2] = {-1, -1};
  auto mixedFor = [&](int y, int keep) -> const std::vector<double>& {
    for (int k = 0; k < 2; ++k)
      if (mixedRow[k] == y) return mixed[k];
    const int k = mixedRow[0] == keep ? 1 : 0;
    ReadScreenRow(image, channels, y, screenRow.data());
    for (std::size_t i = 0; i < screenRow.size(); ++i) screenLevels[i] = screenRow[i];
    std::vector<double>& m = mixed[k];
    m.assign((static_cast<std::size_t>(count) * 3 + 3) / 4 * 4, 0.0);
    for (int i = 0; i < count; ++i) {
      const ScaleTap& t = columns[static_cast<std::size_t>(i)];
      const double* a = screenLevels.data() + static_cast<std::size_t>(t.first) * 3;
      const double* b = screenLevels.data() + static_cast<std::size_t>(t.second) * 3;
      const double wa = firstWeights[static_cast<std::size_t>(i)], wb = secondWeights[static_cast<std::size_t>(i)];
      double* out = m.data() + static_cast<std::size_t>(i) * 3;
      out[0] = a[0] * wa + b[0] * wb;
      out[1] = a[1] * wa + b[1] * wb;
      out[2] = a[2] * wa + b[2] * wb;
    }
    mixedRow[k] = y;
    return m;
  };

  // A channel is the mix of the two rows over 4 x width x height: the
  // quotient comes within 2^-44 of a level of the exact one, and one that
  // is not exactly half way lies at least 1 / (8 x width x height) of a
  // level from it. Adding 2^-40 before cutting the fraction off therefore
  // rounds every exact half up and nothing else across, for any picture
  // below 2^36 pixels.
  const double scale = 1.0 / static_cast<double>(across * down);
  constexpr double kHalfUp = 0.5 + 1.0 / static_cast<double>(1ll << 40);
  // Worked in blocks of four channels (the rows are padded to whole
  // blocks), which the compiler turns into vector code.
  const std::size_t blocks = (static_cast<std::size_t>(count) * 3 + 3) / 4;
  std::vector<std::int32_t> levels(blocks * 4);
  for (int j = 0; j < bottom - top; ++j) {
    const ScaleTap& t = rows[static_cast<std::size_t>(j)];
    const double* upper = mixedFor(t.first, t.second).data();
    const double* lower = mixedFor(t.second, t.first).data();
    const double second = static_cast<double>(t.weight), first = static_cast<double>(down - t.weight);
    std::int32_t* level = levels.data();
    for (std::size_t b = 0; b < blocks; ++b, upper += 4, lower += 4, level += 4)
      for (int k = 0; k < 4; ++k)
        level[k] = static_cast<std::int32_t>((upper[k] * first + lower[k] * second) * scale + kHalfUp);
    std::uint32_t* line = out + static_cast<std::ptrdiff_t>(j) * outPitch;
    for (int i = 0; i < count; ++i) {
      const std::int32_t* l = levels.data() + static_cast<std::size_t>(i) * 3;
      line[i] = static_cast<std::uint32_t>(l[0] << 16 | l[1] << 8 | l[2]);
    }
  }
  return true;
}

int Graphics_ShowScreenLinear(standin::HDC dc, const standin::RECT& client, const ScreenImageView& image,
                              const standin::RECT& dest) {
  WinAPI_EnsureLoaded();
  if (dc == nullptr || WinAPIData.SetDIBitsToDeviceFunc == nullptr) return -1;
  const standin::RECT shown{std::max(dest.left, client.left), std::max(dest.top, client.top),
                            std::min(dest.right, client.right), std::min(dest.bottom, client.bottom)};
  if (shown.right <= shown.left || shown.bottom <= shown.top) return 0;
  const int width = shown.right - shown.left, height = shown.bottom - shown.top;
  // Kept from frame to frame: the picture rarely changes size.
  static std::vector<std::uint32_t> picture;
  picture.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const standin::RECT part{shown.left - dest.left, shown.top - dest.top, shown.right - dest.left,
                           shown.bottom - dest.top};
  if (!Graphics_ScaleScreenLinear(image, dest.right - dest.left, dest.bottom - dest.top, part, picture.data(), width))
    return -1;
  struct {
    standin::BITMAPINFOHEADER header;
    standin::DWORD masks[3];
  } info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = width;
  info.header.biHeight = -height;  // rows from the top
  info.header.biPlanes = 1;
  info.header.biBitCount = 32;
  info.header.biCompression = standin::BI_BITFIELDS;
  info.masks[0] = 0x00FF0000;
  info.masks[1] = 0x0000FF00;
  info.masks[2] = 0x000000FF;
  WinAPIData.SetDIBitsToDeviceFunc(dc, shown.left, shown.top, static_cast<standin::DWORD>(width),
                                   static_cast<standin::DWORD>(height), 0, 0, 0, static_cast<standin::UINT>(height),
                                   picture.data(), reinterpret_cast<const standin::BITMAPINFO*>(&info),
                                   standin::DIB_RGB_COLORS);
  return 0;
}

}  // namespace GameLib
