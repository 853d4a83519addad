// Allocation and free of mixed sizes through the library allocator (tagged
// blocks in its own heaps, under its lock) beside glibc malloc/free on the
// same size sequence. Compare each pair's times as a ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DxMemory.h"

namespace {

// A fixed sequence of sizes: mostly small blocks, some of a few KiB and a
// few above the 64 KiB split.
std::vector<std::uint32_t> MakeSizes(std::size_t count, std::uint32_t largest) {
  std::vector<std::uint32_t> sizes(count);
  std::uint32_t seed = 2463534242u;
  for (std::uint32_t& size : sizes) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const std::uint32_t kind = seed % 100;
    if (kind < 80) {
      size = 8 + seed % 248;
    } else if (kind < 97) {
      size = 256 + seed % 8192;
    } else {
      size = 65537 + seed % (largest - 65536);
    }
  }
  return sizes;
}

// Keeps a window of live blocks and frees the oldest as new ones come, so
// that frees happen out of allocation order.
template <typename Alloc, typename Free>
void RunWindow(benchmark::State& state, Alloc alloc, Free release) {
  const auto sizes = MakeSizes(4096, static_cast<std::uint32_t>(state.range(0)));
  constexpr std::size_t kWindow = 256;
  std::vector<void*> live(kWindow, nullptr);
  std::size_t at = 0;
  for (auto _ : state) {
    for (std::uint32_t size : sizes) {
      void*& slot = live[at++ % kWindow];
      if (slot != nullptr) release(slot);
      slot = alloc(size);
      benchmark::DoNotOptimize(slot);
    }
  }
  for (void*& slot : live) {
    if (slot != nullptr) release(slot);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sizes.size()));
}

void BM_Library_MixedWindow(benchmark::State& state) {
  RunWindow(
      state, [](std::uint32_t size) { return GameLib::MemAlloc(size, __FILE__, __LINE__); },
      [](void* block) { GameLib::MemFree(block); });
}
BENCHMARK(BM_Library_MixedWindow)->Arg(1 << 18)->Arg(1 << 21);

void BM_Glibc_MixedWindow(benchmark::State& state) {
  RunWindow(
      state, [](std::uint32_t size) { return std::malloc(size); }, [](void* block) { std::free(block); });
}
BENCHMARK(BM_Glibc_MixedWindow)->Arg(1 << 18)->Arg(1 << 21);

// Allocate then free at once: the common short-lived buffer.
// A running program always holds blocks in both heaps; without them every
// pair would take an area from the system and give it back.
void BM_Library_AllocFreePair(benchmark::State& state) {
  const auto sizes = MakeSizes(1024, 1 << 18);
  void* residentSmall = GameLib::MemAlloc(16, __FILE__, __LINE__);
  void* residentLarge = GameLib::MemAlloc(1 << 17, __FILE__, __LINE__);
  for (auto _ : state) {
    for (std::uint32_t size : sizes) {
      void* block = GameLib::MemAlloc(size, __FILE__, __LINE__);
      benchmark::DoNotOptimize(block);
      GameLib::MemFree(block);
    }
  }
  GameLib::MemFree(residentSmall);
  GameLib::MemFree(residentLarge);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sizes.size()));
}
BENCHMARK(BM_Library_AllocFreePair);

void BM_Glibc_AllocFreePair(benchmark::State& state) {
  const auto sizes = MakeSizes(1024, 1 << 18);
  for (auto _ : state) {
    for (std::uint32_t size : sizes) {
      void* block = std::malloc(size);
      benchmark::DoNotOptimize(block);
      std::free(block);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sizes.size()));
}
BENCHMARK(BM_Glibc_AllocFreePair);

}  // namespace
