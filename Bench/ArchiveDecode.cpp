// Archive decoding beside zlib: the LZ decoder and the Huffman decoder
// against zlib's inflate on data of the same decoded size, and the keyed XOR
// beside a plain memory copy. Rates are in bytes of output per second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "DxArchive_Decode.h"
#include "Support/DxArchiveWriter.h"

namespace {

using testsupport::Bytes;

// Game-like data: text runs with repeats near and far, and some noise.
Bytes SampleData(std::size_t size) {
  // The fixed seed gives the same bytes for the same size, so the LZ, Huffman and inflate runs
  // decode identical data and their rates and ratios compare directly.
  std::mt19937 gen(1234);
  const char* words[] = {"\\Data\\Picture\\", "Map", ".mps", "event ", "\x82\xa0\x82\xa2", "0000", "Common ",
                         "Variable[", "]=", "\r\n"};
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    if (gen() % 8 == 0) {
      out.push_back(static_cast<std::uint8_t>(gen()));
    } else if (gen() % 16 == 0 && out.size() > 4096) {
      // The look-back is 1 to 4096 bytes, and the size check above keeps `from` from going below
      // zero: at 4097 bytes it falls between 1 and 4096. The loop reads from the growing buffer,
      // so a look-back under 24 repeats bytes it has just written; a look-back of 1 gives 24
      // copies of the last byte.
      const std::size_t from = out.size() - 1 - gen() % 4096;
      for (int i = 0; i < 24 && out.size() < size; ++i) out.push_back(out[from + static_cast<std::size_t>(i)]);
    } else {
      // The 10 must equal the number of entries in words. The size test cuts the last word short,
      // so the result is exactly `size` bytes long.
      for (const char* p = words[gen() % 10]; *p != 0 && out.size() < size; ++p) {
        out.push_back(static_cast<std::uint8_t>(*p));
      }
    }
  }
  return out;
}

constexpr std::size_t kSizes[] = {64 << 10, 1 << 20, 8 << 20};

void BM_ArchiveLZ(benchmark::State& state) {
  const Bytes data = SampleData(static_cast<std::size_t>(state.range(0)));
  const Bytes lz = testsupport::EncodeArchiveLZ(data);
  Bytes out(data.size());
  for (auto _ : state) {
    // The decoder is given no output size, so out must already hold the whole decoded length.
    benchmark::DoNotOptimize(GameLib::Archive_DecodeLZ(lz.data(), out.data()));
    benchmark::ClobberMemory();
  }
  // One comparison after the loop checks what the last round left in out, without adding to the
  // time.
  if (out != data) state.SkipWithError("LZ output differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.counters["ratio"] = static_cast<double>(lz.size()) / static_cast<double>(data.size());
}

void BM_ArchiveHuffman(benchmark::State& state) {
  const Bytes data = SampleData(static_cast<std::size_t>(state.range(0)));
  const Bytes block = testsupport::EncodeArchiveHuffman(data);
  Bytes out(data.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(GameLib::Archive_DecodeHuffman(block.data(), block.size(), out.data()));
    benchmark::ClobberMemory();
  }
  if (out != data) state.SkipWithError("Huffman output differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  // Encoded size over decoded size: 0.4 means that the data shrank to 40 percent.
  state.counters["ratio"] = static_cast<double>(block.size()) / static_cast<double>(data.size());
}

void BM_ZlibInflate(benchmark::State& state) {
  const Bytes data = SampleData(static_cast<std::size_t>(state.range(0)));
  uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
  Bytes packed(packedSize);
  // packedSize goes in as the worst-case capacity and comes back as the real packed length. The
  // loop and the ratio need that length, since packed itself keeps its larger size.
  compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()), 6);
  Bytes out(data.size());
  for (auto _ : state) {
    // uncompress takes the capacity from outSize and overwrites it with the number of bytes
    // produced, so it is set again each round.
    uLongf outSize = static_cast<uLongf>(out.size());
    benchmark::DoNotOptimize(uncompress(out.data(), &outSize, packed.data(), packedSize));
    benchmark::ClobberMemory();
  }
  if (out != data) state.SkipWithError("inflate output differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(data.size());
}

void BM_ArchiveXorKey(benchmark::State& state) {
  // Not const, as the key is applied in place and each round works on the bytes the round before
  // left.
  Bytes data = SampleData(static_cast<std::size_t>(state.range(0)));
  std::uint8_t key[GameLib::ArchiveKeyBytes];
  GameLib::Archive_MakeKey("bench", 0, key);
  for (auto _ : state) {
    // Start at key index 3 so the unaligned head runs too.
    GameLib::Archive_XorKey(data.data(), data.size(), 3, key);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_Memcpy(benchmark::State& state) {
  const Bytes data = SampleData(static_cast<std::size_t>(state.range(0)));
  Bytes out(data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const std::size_t size : kSizes) b->Arg(static_cast<std::int64_t>(size));
}

BENCHMARK(BM_ArchiveLZ)->Apply(Sizes);
BENCHMARK(BM_ZlibInflate)->Apply(Sizes);
BENCHMARK(BM_ArchiveHuffman)->Apply(Sizes);
BENCHMARK(BM_ArchiveXorKey)->Apply(Sizes);
BENCHMARK(BM_Memcpy)->Apply(Sizes);

}  // namespace
