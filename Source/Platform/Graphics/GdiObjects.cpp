// GDI bitmaps and regions held in memory.
//
// A DIB section is a header, a colour table (or the three bit-field masks)
// and zeroed pixel memory the caller may write directly. Drawing into one
// goes through a decoded form: the source bitmap is read into a row-major
// array of either palette indices or 0x00RRGGBB values, and that array is
// written in the section's own layout. Narrow bit-field channels widen by
// repeating their top bits (5 bits x become x << 3 | x >> 2), so full scale
// stays 255 and the results can be worked out by hand.
//
// A region is a list of bands: each band covers rows [top, bottom) and holds
// sorted, disjoint spans [left, right). Combining two regions cuts both at
// every band edge of either and combines the spans of each strip; equal
// neighbouring strips are merged again, so a region has one form only.
#include "Graphics/GdiObjects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Core/BuiltinModules.h"

namespace standin {

namespace {

// Bitmaps larger than this on a side, or than kMaxBitmapBytes in all, are
// refused: a damaged header must not ask for gigabytes.
constexpr std::int64_t kMaxBitmapSide = 32768;
constexpr std::int64_t kMaxBitmapBytes = std::int64_t{1} << 30;

struct BitmapObject {
  BITMAPINFOHEADER header{};
  std::vector<RGBQUAD> colors;  // colour table of 1, 4 and 8 bits
  DWORD masks[3] = {0, 0, 0};   // 16 and 32 bits
  std::uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  bool topDown = false;
  int stride = 0;
  HDC selectedInto = nullptr;
  bool isDefault = false;
  ~BitmapObject() { std::free(bits); }
};

struct Span {
  int left;
  int right;
  bool operator==(const Span&) const = default;
};
struct Band {
  int top;
  int bottom;
  std::vector<Span> spans;
};
struct RegionObject {
  std::vector<Band> bands;
  bool held = false;
};

struct BrushObject {
  COLORREF color = 0;
};

struct State {
  std::mutex mutex;
  std::unordered_map<const void*, std::unique_ptr<BitmapObject>> bitmaps;
  std::unordered_map<const void*, std::unique_ptr<RegionObject>> regions;
  std::unordered_map<const void*, std::unique_ptr<BrushObject>> brushes;
  std::unordered_map<HDC, BitmapObject*> selected;
  BitmapObject defaultBitmap;
};

State& S() {
  static State* state = [] {
    auto* s = new State;
    s->defaultBitmap.isDefault = true;
    s->defaultBitmap.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 1, 1, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    s->defaultBitmap.width = 1;
    s->defaultBitmap.height = 1;
    s->defaultBitmap.stride = 4;
    return s;
  }();
  return *state;
}

BitmapObject* BitmapOf(const void* handle) {
  if (handle == &S().defaultBitmap) return &S().defaultBitmap;
  auto it = S().bitmaps.find(handle);
  return it == S().bitmaps.end() ? nullptr : it->second.get();
}
RegionObject* RegionOf(const void* handle) {
  auto it = S().regions.find(handle);
  return it == S().regions.end() ? nullptr : it->second.get();
}

int StrideOf(std::int64_t width, int bitCount) { return static_cast<int>((width * bitCount + 31) / 32 * 4); }

// ---- Reading a bitmap in any layout ---------------------------------------------------

int WidenChannel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  int bits = 0;
  while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u) != 0) ++bits;
  return static_cast<int>(gdi::WidenChannelValue((pixel & mask) >> shift, bits));
}

struct Decoded {
  int width = 0;
  int height = 0;
  bool indexed = false;
  std::vector<RGBQUAD> colors;
  std::vector<std::uint32_t> pixels;  // rows from the top: indices, or 0x00RRGGBB

  std::uint32_t Rgb(std::uint32_t value) const {
    if (!indexed) return value;
    if (value >= colors.size()) return 0;
    const RGBQUAD& q = colors[value];
    return static_cast<std::uint32_t>(q.rgbRed) << 16 | static_cast<std::uint32_t>(q.rgbGreen) << 8 | q.rgbBlue;
  }
};

// The colour table or masks after a header; false when the header asks for
// a layout that is not read here.
bool ReadLayout(const BITMAPINFO* info, UINT usage, std::vector<RGBQUAD>* colors, DWORD masks[3]) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const auto* after = reinterpret_cast<const std::uint8_t*>(info) + h.biSize;
  masks[0] = masks[1] = masks[2] = 0;
  if (h.biBitCount <= 8) {
    if (usage != DIB_RGB_COLORS) return false;
    const DWORD full = 1u << h.biBitCount;
    const DWORD count = h.biClrUsed == 0 || h.biClrUsed > full ? full : h.biClrUsed;
    colors->assign(count, RGBQUAD{});
    std::memcpy(colors->data(), after, count * sizeof(RGBQUAD));
    return true;
  }
  if (h.biCompression == BI_BITFIELDS) {
    if (h.biBitCount != 16 && h.biBitCount != 32) return false;
    std::memcpy(masks, after, 3 * sizeof(DWORD));
    return true;
  }
  if (h.biCompression != BI_RGB) return false;
  if (h.biBitCount == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (h.biBitCount == 24 || h.biBitCount == 32) {
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
  } else {
    return false;
  }
  return true;
}

// Run-length rows (always bottom-up) into `out`, row 0 the top. The encoded
// data is read within biSizeImage bytes; escapes that leave the bitmap stop
// the decoding as GDI does, and what was not reached stays index 0.
bool DecodeRle(const std::uint8_t* data, std::size_t size, bool four, Decoded* out) {
  if (size == 0) return false;
  std::int64_t x = 0, row = 0;  // row counted from the bottom
  std::size_t i = 0;
  auto put = [&](std::uint32_t index) {
    if (x < out->width && row < out->height)
      out->pixels[static_cast<std::size_t>((out->height - 1 - row) * out->width + x)] = index;
    ++x;
  };
  while (i + 1 < size) {
    const std::uint8_t count = data[i];
    const std::uint8_t value = data[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) put(four ? (k % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      if (i + 1 >= size) return true;
      x += data[i];
      row += data[i + 1];
      i += 2;
    } else {  // absolute run of `value` pixels, padded to 16 bits
      const std::size_t bytes = four ? (value + 1u) / 2u : value;
      if (i + bytes > size) return true;
      for (int k = 0; k < value; ++k)
        put(four ? (k % 2 == 0 ? data[i + k / 2] >> 4 : data[i + k / 2] & 0x0F) : data[i + k]);
      i += (bytes + 1) & ~std::size_t{1};
    }
    if (row >= out->height) return true;
  }
  return true;
}

// The palette of every device context here: the default palette's twenty
// static colours.
const RGBQUAD kDefaultPalette[20] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},   {128, 0, 0, 0},
    {128, 0, 128, 0},   {128, 128, 0, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {240, 202, 166, 0},
    {240, 251, 255, 0}, {164, 160, 160, 0}, {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0},
    {0, 255, 255, 0},   {255, 0, 0, 0},     {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};

// A colour table of palette indices (DIB_PAL_COLORS): 16-bit indices into
// the device context's palette, which become the section's colours when it
// is made. An index past the palette's end wraps round it.
bool ReadPaletteLayout(const BITMAPINFO* info, std::vector<RGBQUAD>* colors) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const auto* after = reinterpret_cast<const std::uint8_t*>(info) + h.biSize;
  const DWORD full = 1u << h.biBitCount;
  const DWORD count = h.biClrUsed == 0 || h.biClrUsed > full ? full : h.biClrUsed;
  colors->clear();
  for (DWORD i = 0; i < count; ++i) {
    WORD index = 0;
    std::memcpy(&index, after + i * sizeof(WORD), sizeof index);
    colors->push_back(kDefaultPalette[index % std::size(kDefaultPalette)]);
  }
  return true;
}

bool Decode(const BITMAPINFO* info, const void* bits, UINT usage, Decoded* out) {
  if (info == nullptr || bits == nullptr) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0) return false;
  const std::int64_t width = h.biWidth;
  const std::int64_t height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  if (width > kMaxBitmapSide || height > kMaxBitmapSide) return false;
  const int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  DWORD masks[3];
  if (!ReadLayout(info, usage, &out->colors, masks)) return false;
  // The layout is settled before the pixels are made, so that a header of
  // a form not decoded here costs no picture-sized buffer.
  const bool rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
  const bool four = h.biCompression == BI_RLE4;
  if (rle && (h.biHeight < 0 || bpp != (four ? 4 : 8))) return false;
  if (!rle && bpp <= 8 && h.biCompression != BI_RGB) return false;
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->indexed = bpp <= 8;
  out->pixels.assign(static_cast<std::size_t>(width * height), 0);
  const auto* src = static_cast<const std::uint8_t*>(bits);
  if (rle) return DecodeRle(src, h.biSizeImage, four, out);
  const std::size_t stride = static_cast<std::size_t>(StrideOf(width, bpp));
  for (std::int64_t y = 0; y < height; ++y) {
    const std::int64_t stored = h.biHeight < 0 ? y : height - 1 - y;
    const std::uint8_t* row = src + static_cast<std::size_t>(stored) * stride;
    std::uint32_t* line = out->pixels.data() + static_cast<std::size_t>(y * width);
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint32_t v = 0;
      switch (bpp) {
        case 1: v = (row[x / 8] >> (7 - x % 8)) & 1u; break;
        case 4: v = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0Fu; break;
        case 8: v = row[x]; break;
        case 24: {
          const std::uint8_t* p = row + x * 3;
          v = static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
          break;
        }
        default: {
          std::uint32_t raw = 0;
          std::memcpy(&raw, row + x * (bpp / 8), static_cast<std::size_t>(bpp / 8));
          v = static_cast<std::uint32_t>(WidenChannel(raw, masks[0])) << 16 |
              static_cast<std::uint32_t>(WidenChannel(raw, masks[1])) << 8 |
              static_cast<std::uint32_t>(WidenChannel(raw, masks[2]));
          break;
        }
      }
      line[x] = v;
    }
  }
  return true;
}

// ---- Writing into a bitmap's layout -----------------------------------------------------

// Narrows 8-bit channels into a bit-field mask (the top bits are kept).
std::uint32_t NarrowChannel(int value, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  int bits = 0;
  while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u) != 0) ++bits;
  const std::uint32_t v = bits >= 8 ? static_cast<std::uint32_t>(value) << (bits - 8)
                                    : static_cast<std::uint32_t>(value) >> (8 - bits);
  return (v << shift) & mask;
}

// The bytes of one 24-, 16- or 32-bit pixel of colour `rgb` (0xRRGGBB):
// 24 bits as blue, green, red; 16 and 32 bits through the channel masks,
// other bits 0. Returns how many bytes the pixel takes.
std::size_t PackPixel(int bpp, const DWORD masks[3], std::uint32_t rgb, std::uint8_t out[4]) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  if (bpp == 24) {
    out[0] = static_cast<std::uint8_t>(b);
    out[1] = static_cast<std::uint8_t>(g);
    out[2] = static_cast<std::uint8_t>(r);
    return 3;
  }
  const std::uint32_t packed = NarrowChannel(r, masks[0]) | NarrowChannel(g, masks[1]) | NarrowChannel(b, masks[2]);
  const auto bytes = static_cast<std::size_t>(bpp / 8);
  std::memcpy(out, &packed, bytes);
  return bytes;
}

// The first entry of the table nearest the colour (squared distance).
int NearestIndex(const RGBQUAD* colors, std::size_t count, std::uint32_t rgb) {
  int best = 0;
  std::int64_t bestDistance = -1;
  for (std::size_t i = 0; i < count; ++i) {
    const int dr = colors[i].rgbRed - static_cast<int>(rgb >> 16 & 0xFF);
    const int dg = colors[i].rgbGreen - static_cast<int>(rgb >> 8 & 0xFF);
    const int db = colors[i].rgbBlue - static_cast<int>(rgb & 0xFF);
    const std::int64_t d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// The layout a bitmap is written in.
struct Target {
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bpp = 0;
  int stride = 0;
  std::uint8_t* bits = nullptr;
  const std::vector<RGBQUAD>* colors = nullptr;
  DWORD masks[3] = {0, 0, 0};
};

Target TargetOf(BitmapObject& b) {
  Target t;
  t.width = b.width;
  t.height = b.height;
  t.topDown = b.topDown;
  t.bpp = b.header.biBitCount;
  t.stride = b.stride;
  t.bits = b.bits;
  t.colors = &b.colors;
  std::memcpy(t.masks, b.masks, sizeof t.masks);
  return t;
}

// Writes source pixel (sx, sy) at (dx, dy), both counted from the top.
void Put(const Target& t, int dx, int dy, const Decoded& src, int sx, int sy, bool samePalette) {
  const std::uint32_t value = src.pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(src.width) +
                                         static_cast<std::size_t>(sx)];
  const int row = t.topDown ? dy : t.height - 1 - dy;
  std::uint8_t* p = t.bits + static_cast<std::size_t>(row) * static_cast<std::size_t>(t.stride);
  if (t.bpp <= 8) {
    const std::uint32_t index =
        samePalette ? value
                    : static_cast<std::uint32_t>(NearestIndex(t.colors->data(), t.colors->size(), src.Rgb(value)));
    if (t.bpp == 8) {
      p[dx] = static_cast<std::uint8_t>(index);
    } else if (t.bpp == 4) {
      std::uint8_t& byte = p[dx / 2];
      byte = dx % 2 == 0 ? static_cast<std::uint8_t>((byte & 0x0F) | (index & 0x0F) << 4)
                         : static_cast<std::uint8_t>((byte & 0xF0) | (index & 0x0F));
    } else {
      std::uint8_t& byte = p[dx / 8];
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (dx % 8));
      byte = (index & 1u) != 0 ? static_cast<std::uint8_t>(byte | bit) : static_cast<std::uint8_t>(byte & ~bit);
    }
    return;
  }
  std::uint8_t bytes[4];
  const std::size_t size = PackPixel(t.bpp, t.masks, src.Rgb(value), bytes);
  std::memcpy(p + static_cast<std::size_t>(dx) * size, bytes, size);
}

bool SamePalette(const Decoded& src, const std::vector<RGBQUAD>& colors) {
  if (!src.indexed || src.colors.size() > colors.size()) return false;
  return std::memcmp(src.colors.data(), colors.data(), src.colors.size() * sizeof(RGBQUAD)) == 0;
}

// Copies the source rectangle (top-row coordinates) to (dx, dy) of the
// target, clipped to both. Returns the rows copied.
int Copy(const Target& t, int dx, int dy, int width, int height, const Decoded& src, int sx, int sy) {
  const bool same = t.bpp <= 8 && SamePalette(src, *t.colors);
  int rows = 0;
  for (int y = 0; y < height; ++y) {
    const int ty = dy + y, syy = sy + y;
    if (ty < 0 || ty >= t.height || syy < 0 || syy >= src.height) continue;
    for (int x = 0; x < width; ++x) {
      const int tx = dx + x, sxx = sx + x;
      if (tx < 0 || tx >= t.width || sxx < 0 || sxx >= src.width) continue;
      Put(t, tx, ty, src, sxx, syy, same);
    }
    ++rows;
  }
  return rows;
}

// ---- Region arithmetic --------------------------------------------------------------------

bool Inside(const std::vector<Span>& spans, int x) {
  for (const Span& s : spans)
    if (x >= s.left && x < s.right) return true;
  return false;
}

bool Apply(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
  }
}

std::vector<Span> CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, int mode) {
  std::vector<int> xs;
  for (const Span& s : a) xs.insert(xs.end(), {s.left, s.right});
  for (const Span& s : b) xs.insert(xs.end(), {s.left, s.right});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<Span> out;
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    if (!Apply(mode, Inside(a, xs[i]), Inside(b, xs[i]))) continue;
    if (!out.empty() && out.back().right == xs[i]) {
      out.back().right = xs[i + 1];
    } else {
      out.push_back({xs[i], xs[i + 1]});
    }
  }
  return out;
}

const std::vector<Span>* SpansAt(const std::vector<Band>& bands, int y) {
  for (const Band& b : bands)
    if (y >= b.top && y < b.bottom) return &b.spans;
  return nullptr;
}

std::vector<Band> CombineBands(const std::vector<Band>& a, const std::vector<Band>& b, int mode) {
  std::vector<int> ys;
  for (const Band& band : a) ys.insert(ys.end(), {band.top, band.bottom});
  for (const Band& band : b) ys.insert(ys.end(), {band.top, band.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  static const std::vector<Span> kNone;
  std::vector<Band> out;
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    const std::vector<Span>* sa = SpansAt(a, ys[i]);
    const std::vector<Span>* sb = SpansAt(b, ys[i]);
    std::vector<Span> spans = CombineSpans(sa != nullptr ? *sa : kNone, sb != nullptr ? *sb : kNone, mode);
    if (spans.empty()) continue;
    if (!out.empty() && out.back().bottom == ys[i] && out.back().spans == spans) {
      out.back().bottom = ys[i + 1];
    } else {
      out.push_back({ys[i], ys[i + 1], std::move(spans)});
    }
  }
  return out;
}

int KindOf(const std::vector<Band>& bands) {
  if (bands.empty()) return NULLREGION;
  return bands.size() == 1 && bands[0].spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

// ---- The registry's service to the other GDI files ----------------------------------------------

namespace gdi {

bool IsBitmap(HGDIOBJ object) {
  std::lock_guard lock(S().mutex);
  return BitmapOf(object) != nullptr;
}

bool IsRegion(HGDIOBJ object) {
  std::lock_guard lock(S().mutex);
  return RegionOf(object) != nullptr;
}

HBITMAP DefaultBitmap() { return reinterpret_cast<HBITMAP>(&S().defaultBitmap); }

bool SelectBitmap(HDC dc, HGDIOBJ object, HGDIOBJ* previous) {
  std::lock_guard lock(S().mutex);
  BitmapObject* bitmap = BitmapOf(object);
  if (bitmap == nullptr) return false;
  *previous = nullptr;
  if (!bitmap->isDefault && bitmap->selectedInto != nullptr && bitmap->selectedInto != dc) return true;
  auto it = S().selected.find(dc);
  BitmapObject* old = it != S().selected.end() ? it->second : &S().defaultBitmap;
  if (old != nullptr && !old->isDefault) old->selectedInto = nullptr;
  if (!bitmap->isDefault) bitmap->selectedInto = dc;
  S().selected[dc] = bitmap;
  *previous = old;
  return true;
}

HBITMAP SelectedBitmap(HDC dc) {
  std::lock_guard lock(S().mutex);
  auto it = S().selected.find(dc);
  return it == S().selected.end() || it->second->isDefault ? nullptr : reinterpret_cast<HBITMAP>(it->second);
}

void ForgetDc(HDC dc) {
  std::lock_guard lock(S().mutex);
  auto it = S().selected.find(dc);
  if (it == S().selected.end()) return;
  if (!it->second->isDefault) it->second->selectedInto = nullptr;
  S().selected.erase(it);
}

bool DeleteObject(HGDIOBJ object) {
  std::lock_guard lock(S().mutex);
  if (object == &S().defaultBitmap) return true;
  if (auto it = S().bitmaps.find(object); it != S().bitmaps.end()) {
    if (it->second->selectedInto != nullptr) return false;
    S().bitmaps.erase(it);
    return true;
  }
  if (auto it = S().regions.find(object); it != S().regions.end()) {
    if (it->second->held) return false;
    S().regions.erase(it);
    return true;
  }
  return S().brushes.erase(object) > 0;
}

int GetObject(HGDIOBJ object, int size, void* buffer) {
  std::lock_guard lock(S().mutex);
  BitmapObject* b = BitmapOf(object);
  if (b == nullptr) return 0;
  BITMAP bm{0, b->width, b->height, b->stride, 1, b->header.biBitCount, b->bits};
  if (buffer == nullptr) return sizeof(BITMAP);
  if (size >= static_cast<int>(sizeof(DIBSECTION)) && !b->isDefault) {
    DIBSECTION ds{};
    ds.dsBm = bm;
    ds.dsBmih = b->header;
    std::memcpy(ds.dsBitfields, b->masks, sizeof ds.dsBitfields);
    std::memcpy(buffer, &ds, sizeof ds);
    return sizeof(DIBSECTION);
  }
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  std::memcpy(buffer, &bm, sizeof bm);
  return sizeof(BITMAP);
}

int SetDIBitsToSection(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                       UINT lineCount, const void* bits, const BITMAPINFO* info, UINT usage) {
  {
    std::lock_guard lock(S().mutex);
    auto it = S().selected.find(dc);
    if (it == S().selected.end() || it->second->isDefault) return -1;
  }
  Decoded src;
  if (!Decode(info, bits, usage, &src)) return 0;
  if (startScan != 0 || static_cast<std::int64_t>(lineCount) != src.height) return 0;
  if (width > static_cast<DWORD>(kMaxBitmapSide) || height > static_cast<DWORD>(kMaxBitmapSide)) return 0;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // The source origin of a bottom-up bitmap is its lower-left corner.
  const int srcTop = info->bmiHeader.biHeight < 0 ? sourceY : src.height - sourceY - h;
  std::lock_guard lock(S().mutex);
  auto it = S().selected.find(dc);
  if (it == S().selected.end() || it->second->isDefault) return 0;
  return Copy(TargetOf(*it->second), x, y, w, h, src, sourceX, srcTop);
}

bool ViewSection(HBITMAP bitmap, SectionView* view) {
  std::lock_guard lock(S().mutex);
  BitmapObject* b = BitmapOf(bitmap);
  if (b == nullptr || b->isDefault) return false;
  view->header = &b->header;
  view->colors = b->colors.data();
  view->colorCount = static_cast<int>(b->colors.size());
  view->bits = b->bits;
  view->width = b->width;
  view->height = b->height;
  view->topDown = b->topDown;
  view->stride = b->stride;
  return true;
}

std::vector<RECT> RegionRects(HRGN region) {
  std::lock_guard lock(S().mutex);
  std::vector<RECT> rects;
  if (RegionObject* r = RegionOf(region)) {
    for (const Band& band : r->bands)
      for (const Span& s : band.spans) rects.push_back(RECT{s.left, band.top, s.right, band.bottom});
  }
  return rects;
}

void SetRegionHeld(HRGN region, bool held) {
  std::lock_guard lock(S().mutex);
  if (RegionObject* r = RegionOf(region)) r->held = held;
}

bool BrushColor(HGDIOBJ brush, COLORREF* color, bool* hollow) {
  *hollow = false;
  // The stock brushes: white, light grey, grey, dark grey, black, hollow;
  // the device-context brush draws white.
  static const COLORREF kStock[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  const auto value = reinterpret_cast<std::uintptr_t>(brush);
  if (value >= kStockObjectBase && value <= kStockObjectBase + BLACK_BRUSH) {
    *color = kStock[value - kStockObjectBase];
    return true;
  }
  if (value == kStockObjectBase + NULL_BRUSH) {
    *hollow = true;
    *color = 0;
    return true;
  }
  if (value == kStockObjectBase + DC_BRUSH) {
    *color = 0xFFFFFF;
    return true;
  }
  std::lock_guard lock(S().mutex);
  auto it = S().brushes.find(brush);
  if (it == S().brushes.end()) return false;
  *color = it->second->color;
  return true;
}

bool IsBrush(HGDIOBJ object) {
  COLORREF color = 0;
  bool hollow = false;
  return BrushColor(object, &color, &hollow);
}

// ---- Surfaces -----------------------------------------------------------------------------

Surface::Surface(const SectionView& view, const DWORD masks[3])
    : bits_(view.bits),
      width_(view.width),
      height_(view.height),
      stride_(view.stride),
      topDown_(view.topDown),
      bpp_(view.header->biBitCount),
      colors_(view.colors),
      colorCount_(view.colorCount) {
  if (bpp_ == 16 || bpp_ == 32) {
    for (int i = 0; i < 3; ++i) masks_[i] = masks[i];
    if (masks_[0] == 0 && masks_[1] == 0 && masks_[2] == 0) {
      const DWORD plain16[3] = {0x7C00, 0x03E0, 0x001F};
      const DWORD plain32[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
      for (int i = 0; i < 3; ++i) masks_[i] = bpp_ == 16 ? plain16[i] : plain32[i];
    }
  }
}

Surface::Surface(std::uint32_t* pixels, int width, int height) : Surface(pixels, width, height, width * 4) {}

Surface::Surface(std::uint32_t* pixels, int width, int height, int stride)
    : bits_(reinterpret_cast<std::uint8_t*>(pixels)), width_(width), height_(height), stride_(stride) {}

std::uint8_t* Surface::Row(int y) const {
  return bits_ + static_cast<std::size_t>(topDown_ ? y : height_ - 1 - y) * static_cast<std::size_t>(stride_);
}

std::uint32_t Surface::Index(std::uint32_t rgb) {
  if (rgb != lastRgb_) {
    lastRgb_ = rgb;
    lastIndex_ = static_cast<std::uint32_t>(NearestIndex(colors_, static_cast<std::size_t>(colorCount_), rgb));
  }
  return lastIndex_;
}

std::uint32_t Surface::Get(int x, int y) const {
  const std::uint8_t* row = Row(y);
  switch (bpp_) {
    case 8: {
      const int index = row[x];
      if (index >= colorCount_) return 0;
      const RGBQUAD& q = colors_[index];
      return static_cast<std::uint32_t>(q.rgbRed) << 16 | static_cast<std::uint32_t>(q.rgbGreen) << 8 | q.rgbBlue;
    }
    case 24: {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
      return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    }
    default: {
      std::uint32_t raw = 0;
      std::memcpy(&raw, row + static_cast<std::size_t>(x) * static_cast<std::size_t>(bpp_ / 8),
                  static_cast<std::size_t>(bpp_ / 8));
      return static_cast<std::uint32_t>(WidenChannel(raw, masks_[0])) << 16 |
             static_cast<std::uint32_t>(WidenChannel(raw, masks_[1])) << 8 |
             static_cast<std::uint32_t>(WidenChannel(raw, masks_[2]));
    }
  }
}

void Surface::Put(int x, int y, std::uint32_t rgb) {
  std::uint8_t* row = Row(y);
  switch (bpp_) {
    case 8: {
      const auto index = static_cast<std::uint8_t>(Index(rgb));
      changed_ = changed_ || row[x] != index;
      row[x] = index;
      return;
    }
    default: {
      std::uint8_t bytes[4];
      const std::size_t size = PackPixel(bpp_, masks_, rgb, bytes);
      std::uint8_t* p = row + static_cast<std::size_t>(x) * size;
      changed_ = changed_ || std::memcmp(p, bytes, size) != 0;
      std::memcpy(p, bytes, size);
      return;
    }
  }
}

void Surface::Fill(int left, int top, int right, int bottom, std::uint32_t rgb) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  if (left >= right || top >= bottom) return;
  // The colour packed once and laid along one row, then each row compared
  // and copied whole: a window's background fill covers a display's worth
  // of pixels, which packing pixel by pixel made the cost of a present.
  std::uint8_t bytes[4];
  std::size_t size = 1;
  if (bpp_ == 8)
    bytes[0] = static_cast<std::uint8_t>(Index(rgb));
  else
    size = PackPixel(bpp_, masks_, rgb, bytes);
  const std::size_t length = static_cast<std::size_t>(right - left) * size;
  std::vector<std::uint8_t> line(length);
  for (std::size_t at = 0; at < length; at += size) std::memcpy(line.data() + at, bytes, size);
  for (int y = top; y < bottom; ++y) {
    std::uint8_t* p = Row(y) + static_cast<std::size_t>(left) * size;
    changed_ = changed_ || std::memcmp(p, line.data(), length) != 0;
    std::memcpy(p, line.data(), length);
  }
}

bool DrawOnSection(HDC dc, void (*draw)(Surface&, void*), void* context) {
  SectionView view;
  DWORD masks[3] = {0, 0, 0};
  {
    std::lock_guard lock(S().mutex);
    auto it = S().selected.find(dc);
    if (it == S().selected.end() || it->second->isDefault) return false;
    BitmapObject& b = *it->second;
    const int bpp = b.header.biBitCount;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    view.header = &b.header;
    view.colors = b.colors.data();
    view.colorCount = static_cast<int>(b.colors.size());
    view.bits = b.bits;
    view.width = b.width;
    view.height = b.height;
    view.topDown = b.topDown;
    view.stride = b.stride;
    std::memcpy(masks, b.masks, sizeof masks);
  }
  // A selected section cannot be deleted, so its memory stays while it is drawn.
  Surface surface(view, masks);
  draw(surface, context);
  return true;
}

void ResetGdiObjects() {
  std::lock_guard lock(S().mutex);
  S().bitmaps.clear();
  S().regions.clear();
  S().brushes.clear();
  S().selected.clear();
}

}  // namespace gdi

// ---- Procedures -------------------------------------------------------------------------------

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  auto brush = std::make_unique<BrushObject>();
  brush->color = color & 0x00FFFFFFu;
  std::lock_guard lock(S().mutex);
  const void* handle = brush.get();
  S().brushes.emplace(handle, std::move(brush));
  return reinterpret_cast<HBRUSH>(const_cast<void*>(handle));
}

// Sections of 1, 4, 8, 16, 24 and 32 bits (BI_RGB, or BI_BITFIELDS for 16
// and 32). The pixel memory is zeroed and belongs to the section.
HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || section != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int bpp = h.biBitCount;
  const std::int64_t width = h.biWidth;
  const std::int64_t height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  auto bitmap = std::make_unique<BitmapObject>();
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || width <= 0 || height == 0 ||
      width > kMaxBitmapSide || height > kMaxBitmapSide ||
      (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) ||
      (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) ||
      !(usage == DIB_PAL_COLORS && bpp <= 8 ? ReadPaletteLayout(info, &bitmap->colors)
                                            : ReadLayout(info, usage, &bitmap->colors, bitmap->masks))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::int64_t bytes = static_cast<std::int64_t>(StrideOf(width, bpp)) * height;
  if (bytes > kMaxBitmapBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bitmap->bits = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bytes), 1));
  if (bitmap->bits == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bitmap->header = h;
  bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
  bitmap->header.biSizeImage = static_cast<DWORD>(bytes);
  if (bpp <= 8) bitmap->header.biClrUsed = static_cast<DWORD>(bitmap->colors.size());
  bitmap->width = static_cast<int>(width);
  bitmap->height = static_cast<int>(height);
  bitmap->topDown = h.biHeight < 0;
  bitmap->stride = StrideOf(width, bpp);
  if (bits != nullptr) *bits = bitmap->bits;
  std::lock_guard lock(S().mutex);
  const void* handle = bitmap.get();
  S().bitmaps.emplace(handle, std::move(bitmap));
  return reinterpret_cast<HBITMAP>(const_cast<void*>(handle));
}

// Writes rows of a device-independent bitmap into a section. The rows given
// are those from `startScan` on, counted from the bottom for a bottom-up
// source; the whole source must be given.
int WINAPI SetDIBits(HDC, HBITMAP bitmap, UINT startScan, UINT lineCount, const void* bits, const BITMAPINFO* info,
                     UINT usage) {
  Decoded src;
  if (!Decode(info, bits, usage, &src) || startScan != 0 || static_cast<std::int64_t>(lineCount) != src.height)
    return 0;
  std::lock_guard lock(S().mutex);
  BitmapObject* b = BitmapOf(bitmap);
  if (b == nullptr || b->isDefault) return 0;
  return Copy(TargetOf(*b), 0, 0, src.width, src.height, src, 0, 0);
}

// Reads a section's rows in the layout `info` describes: with no bits, only
// the header is filled (size, bit count and image size of the section);
// with bits, rows [startScan, startScan + lineCount) counted from the bottom
// of a bottom-up layout (from the top of a top-down one) are written, and the
// colour table of an indexed layout is the section's.
int WINAPI GetDIBits(HDC, HBITMAP bitmap, UINT startScan, UINT lineCount, LPVOID bits, BITMAPINFO* info, UINT usage) {
  if (info == nullptr || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  std::lock_guard lock(S().mutex);
  BitmapObject* b = BitmapOf(bitmap);
  if (b == nullptr || b->isDefault || b->selectedInto != nullptr) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (bits == nullptr) {
    h.biWidth = b->width;
    h.biHeight = b->topDown ? -b->height : b->height;
    h.biPlanes = 1;
    h.biBitCount = b->header.biBitCount;
    h.biCompression = b->header.biCompression;
    h.biSizeImage = b->header.biSizeImage;
    return 1;
  }
  if (usage != DIB_RGB_COLORS || h.biWidth != b->width || h.biPlanes != 1) return 0;
  const int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return 0;
  const std::int64_t rows = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  if (rows != b->height) return 0;
  // The source: the section read through its own header.
  std::vector<std::uint8_t> self(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  std::memcpy(self.data(), &b->header, sizeof(BITMAPINFOHEADER));
  if (b->header.biBitCount <= 8) {
    std::memcpy(self.data() + sizeof(BITMAPINFOHEADER), b->colors.data(), b->colors.size() * sizeof(RGBQUAD));
  } else {
    std::memcpy(self.data() + sizeof(BITMAPINFOHEADER), b->masks, sizeof b->masks);
  }
  Decoded src;
  if (!Decode(reinterpret_cast<const BITMAPINFO*>(self.data()), b->bits, DIB_RGB_COLORS, &src)) return 0;
  Target t;
  t.width = b->width;
  t.height = b->height;
  t.topDown = h.biHeight < 0;
  t.bpp = bpp;
  t.stride = StrideOf(b->width, bpp);
  auto* after = reinterpret_cast<std::uint8_t*>(info) + h.biSize;
  std::vector<RGBQUAD> colors;
  if (bpp <= 8) {
    // An indexed layout takes the section's table when the depths agree, else
    // an even grey ramp.
    if (b->header.biBitCount == bpp) {
      colors = b->colors;
    } else {
      const int count = 1 << bpp;
      for (int i = 0; i < count; ++i) {
        const auto v = static_cast<BYTE>(i * 255 / (count - 1));
        colors.push_back(RGBQUAD{v, v, v, 0});
      }
    }
    std::memcpy(after, colors.data(), colors.size() * sizeof(RGBQUAD));
    h.biClrUsed = static_cast<DWORD>(colors.size());
    t.colors = &colors;
  } else if (h.biCompression == BI_BITFIELDS) {
    std::memcpy(t.masks, after, sizeof t.masks);
  } else if (bpp == 16) {
    t.masks[0] = 0x7C00;
    t.masks[1] = 0x03E0;
    t.masks[2] = 0x001F;
  } else {
    t.masks[0] = 0x00FF0000;
    t.masks[1] = 0x0000FF00;
    t.masks[2] = 0x000000FF;
  }
  // Write the whole image into a scratch buffer, then hand out the rows asked for.
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(t.stride) * static_cast<std::size_t>(t.height));
  t.bits = scratch.data();
  Copy(t, 0, 0, src.width, src.height, src, 0, 0);
  if (startScan >= static_cast<UINT>(b->height)) return 0;
  const UINT count = std::min<UINT>(lineCount, static_cast<UINT>(b->height) - startScan);
  std::memcpy(bits, scratch.data() + static_cast<std::size_t>(startScan) * static_cast<std::size_t>(t.stride),
              static_cast<std::size_t>(count) * static_cast<std::size_t>(t.stride));
  h.biSizeImage = static_cast<DWORD>(scratch.size());
  return static_cast<int>(count);
}

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
  auto region = std::make_unique<RegionObject>();
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (left < right && top < bottom) region->bands.push_back({top, bottom, {{left, right}}});
  std::lock_guard lock(S().mutex);
  const void* handle = region.get();
  S().regions.emplace(handle, std::move(region));
  return reinterpret_cast<HRGN>(const_cast<void*>(handle));
}

// The destination may be one of the sources. RGN_COPY takes the first.
int WINAPI CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
  std::lock_guard lock(S().mutex);
  RegionObject* d = RegionOf(destination);
  RegionObject* a = RegionOf(source1);
  if (d == nullptr || a == nullptr || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (mode == RGN_COPY) {
    d->bands = a->bands;
    return KindOf(d->bands);
  }
  RegionObject* b = RegionOf(source2);
  if (b == nullptr) return ERROR;
  d->bands = CombineBands(a->bands, b->bands, mode);
  return KindOf(d->bands);
}

int WINAPI GetRgnBox(HRGN region, LPRECT box) {
  std::lock_guard lock(S().mutex);
  RegionObject* r = RegionOf(region);
  if (r == nullptr || box == nullptr) return ERROR;
  *box = RECT{0, 0, 0, 0};
  if (r->bands.empty()) return NULLREGION;
  box->top = r->bands.front().top;
  box->bottom = r->bands.back().bottom;
  box->left = r->bands.front().spans.front().left;
  box->right = r->bands.front().spans.back().right;
  for (const Band& band : r->bands) {
    box->left = std::min(box->left, band.spans.front().left);
    box->right = std::max(box->right, band.spans.back().right);
  }
  return KindOf(r->bands);
}

BOOL WINAPI PtInRegion(HRGN region, int x, int y) {
  std::lock_guard lock(S().mutex);
  RegionObject* r = RegionOf(region);
  if (r == nullptr) return FALSE;
  const std::vector<Span>* spans = SpansAt(r->bands, y);
  return spans != nullptr && Inside(*spans, x) ? TRUE : FALSE;
}

}  // namespace standin
