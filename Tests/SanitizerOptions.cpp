#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

// AddressSanitizer's defaults for the test programs (ASAN_OPTIONS still
// overrides them). A freed block waits in quarantine, unusable, until 64 MiB
// of later frees have pushed it out, instead of the default 256 MiB: a use
// after free within that window is still reported. With the larger window
// every shard kept touching fresh memory until it had freed 256 MiB, and on
// a virtual machine the first touch of a page can cost a hundred times more
// than writing it again; the texel-map comparison's shards took 13 % less
// processor time with 64 MiB.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }

// Each block of 2 MiB and more that the address checker's allocator hands
// out is a fresh mapping of its own, and on a virtual machine the first
// touch of each of its 4 KiB pages costs 50 to 170 us: writing a fresh 64
// MiB took 1.7 to 2.1 s here, page by page. Where the system gives huge
// pages to the regions that ask (transparent huge pages set to "madvise"),
// the 2 MiB-aligned middle of such a block asks, and is then faulted in
// 2 MiB at a time: the same 64 MiB took 6 to 13 ms. Called by the allocator
// after each allocation, before the caller sees the block.
extern "C" void __sanitizer_malloc_hook(const volatile void* block, std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (bytes < kHugePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
