// Unscrambling and checking a data-file body beside copying the same bytes
// with memcpy, and beside one XOR pass with a key stream made in advance
// (the least any unscrambler must do), on bodies the size of small and large
// data files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Data/DataFile.h"

using namespace GameRuntime;

namespace {

std::vector<std::uint8_t> Body(std::size_t size) {
  std::vector<std::uint8_t> body(size);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : body) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return body;
}

void BM_DescrambleAndCheck(benchmark::State& state) {
  std::vector<std::uint8_t> body = Body(static_cast<std::size_t>(state.range(0)));
  const std::uint8_t seeds[3] = {17, 99, 201};
  std::uint8_t check = 0;
  const auto end = static_cast<std::int32_t>(body.size());
  ScrambleDataBody(body.data(), 0, end, 3, seeds, -1, &check);
  for (auto _ : state) {
    // Each round unscrambles and checks, then scrambles again for the next.
    const bool ok = ScrambleDataBody(body.data(), 0, end, 3, seeds, 1, &check);
    ScrambleDataBody(body.data(), 0, end, 3, seeds, 0, nullptr);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}

void BM_MemcpyPeer(benchmark::State& state) {
  const std::vector<std::uint8_t> body = Body(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> copy(body.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), body.data(), body.size());
    benchmark::ClobberMemory();
    std::memcpy(copy.data(), body.data(), body.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}

void BM_PrecomputedXorPeer(benchmark::State& state) {
  std::vector<std::uint8_t> body = Body(static_cast<std::size_t>(state.range(0)));
  const std::vector<std::uint8_t> key = Body(body.size());
  for (auto _ : state) {
    for (int round = 0; round < 2; ++round)
      for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(body[i] ^ (key[i] & 7));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}

BENCHMARK(BM_DescrambleAndCheck)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_MemcpyPeer)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_PrecomputedXorPeer)->Arg(4 << 10)->Arg(1 << 20);

}  // namespace
