// The library's own PNG decoder beside libpng's simplified API on the same
// files: RGBA, palette and grey images of photo-like content with the five
// row filters mixed. Rates are in bytes of output per second; each decoder
// writes its own output format (the own decoder keeps palette indexes, the
// simplified API expands palettes to BGRA).
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "DxBaseImage.h"
#include "DxBaseImageLoad.h"
#include "DxFile.h"
#include "DxMemory.h"
#include "Support/ImageFileWriter.h"

namespace {

using testsupport::Bytes;

enum Kind : int { kRgba = 0, kPalette = 1, kGrey = 2 };

Bytes MakePng(int kind, int size) {
  std::mt19937 rng(99);
  testsupport::PngSpec layout;
  layout.width = static_cast<std::uint32_t>(size);
  layout.height = static_cast<std::uint32_t>(size);
  layout.colorType = kind == kRgba ? 6 : kind == kPalette ? 3 : 0;
  layout.filters = {4, 1, 2, 3, 0, 4, 4, 1};
  if (kind == kPalette) {
    for (int i = 0; i < 256 * 3; ++i) layout.palette.push_back(static_cast<std::uint8_t>(rng()));
  }
  const int samples = kind == kRgba ? 4 : 1;
  for (int y = 0; y < size; ++y) {
    Bytes row;
    for (int x = 0; x < size; ++x) {
      for (int s = 0; s < samples; ++s) {
        // Gradients with a little noise, like drawn game graphics.
        row.push_back(static_cast<std::uint8_t>((x * (s + 1) + y * 2) / 3 + rng() % 6));
      }
    }
    layout.rows.push_back(row);
  }
  return testsupport::BuildPng(layout);
}

void BM_OwnPngDecoder(benchmark::State& state) {
  const Bytes png = MakePng(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // A live block keeps the large heap's area mapped, as in a running game,
  // so that the decoder's buffers are not fresh pages on every pass.
  void* keeper = DXALLOC(1 << 17);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    GameLib::MemStream* mem = GameLib::MemStream_Open(png.data(), static_cast<std::uint32_t>(png.size()));
    GameLib::StreamData stream{*GameLib::GetMemStreamFunctions(), mem};
    GameLib::BASEIMAGE image{};
    if (GameLib::BaseImage_DecodePng(&stream, &image, 0) != 0) state.SkipWithError("decode failed");
    bytes += static_cast<std::int64_t>(image.Pitch) * image.Height;
    benchmark::DoNotOptimize(image.Pixels);
    GameLib::BaseImage_Free(&image);
    GameLib::MemStream_Close(mem);
  }
  DXFREE(keeper);
  state.SetBytesProcessed(bytes);
}

void BM_LibpngSimplified(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Bytes png = MakePng(kind, static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> out;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) state.SkipWithError("begin failed");
    image.format = kind == kGrey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGRA;
    out.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) == 0) state.SkipWithError("read failed");
    bytes += static_cast<std::int64_t>(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(bytes);
}

// zlib alone inflating the same image data into a reused buffer: the floor
// under both decoders.
void BM_ZlibInflateOnly(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int size = static_cast<int>(state.range(1));
  const Bytes png = MakePng(kind, size);
  // The writer puts all image data into one IDAT chunk after IHDR, PLTE.
  std::size_t at = 8;
  Bytes idat;
  while (at + 8 <= png.size()) {
    const std::uint32_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    if (png[at + 4] == 'I' && png[at + 5] == 'D') idat.assign(png.begin() + at + 8, png.begin() + at + 8 + length);
    at += 12 + length;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(size) * (kind == kRgba ? 4 : 1) + 1;
  Bytes out(rowBytes * size);
  for (auto _ : state) {
    uLongf outSize = out.size();
    if (uncompress(out.data(), &outSize, idat.data(), idat.size()) != Z_OK) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int kind : {kRgba, kPalette, kGrey}) {
    for (int size : {64, 512}) b->Args({kind, size});
  }
  b->ArgNames({"kind", "size"});
}

}  // namespace

BENCHMARK(BM_OwnPngDecoder)->Apply(Cases);
BENCHMARK(BM_LibpngSimplified)->Apply(Cases);
BENCHMARK(BM_ZlibInflateOnly)->Apply(Cases);
